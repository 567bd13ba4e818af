#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BlockFile.h"
#include "DateTime.h"
#include "RawFiles.h"
#include "RecCompute.h"
#include "RecordGenerator.h"
#include "TempDir.h"

namespace {

struct Outcome {
  int status = -1;
  std::vector<std::string> lines;
  std::string err;
};

std::string Drain(FILE* f) {
  std::rewind(f);
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

Outcome Call(std::vector<std::string> args) {
  args.insert(args.begin(), "reccompute");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  Outcome r;
  r.status = RunRecCompute(static_cast<int>(argv.size()), argv.data(), out, err);
  std::istringstream lines(Drain(out));
  for (std::string l; std::getline(lines, l);) r.lines.push_back(l);
  r.err = Drain(err);
  return r;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> f;
  std::istringstream in(line);
  for (std::string s; std::getline(in, s, ',');) f.push_back(s);
  return f;
}

std::string Header() {
  std::string h = "start,channel,time_ms,vp,sp,in,rho,m";
  for (int i = 1; i <= 20; ++i) h += ",m" + std::to_string(i);
  return h + ",q,stack,first,last";
}

}  // namespace

TEST(RecCompute, OneLinePerStartAndChannel) {
  TempDir dir;
  recgen::RecordParams p;
  p.startFrames = {9000, 8000};
  p.channels = std::vector<recgen::ChannelSignal>(3);
  p.channels[1].spMv = 12.5f;
  p.currentMa = 80;
  recgen::WriteRecordPair(p, dir / "pair");
  const std::string iab = (dir / "pair.iab").string(), vmn = (dir / "pair.vmn").string();

  Outcome r = Call({iab, vmn});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.lines.size(), 1u + 2 * 3);
  EXPECT_EQ(r.lines[0], Header());
  for (size_t k = 1; k < r.lines.size(); ++k) {
    const auto f = Fields(r.lines[k]);
    ASSERT_EQ(f.size(), 32u) << r.lines[k];
    EXPECT_EQ(f[0], std::to_string((k - 1) / 3));
    EXPECT_EQ(f[1], std::to_string((k - 1) % 3));
    EXPECT_EQ(f[2], "2000");
    EXPECT_NEAR(std::stod(f[3]), 100.0, 1e-2);
    EXPECT_NEAR(std::stod(f[5]), 80.0, 1e-2);
    EXPECT_GT(std::stoi(f[29]), 10);                 // stack
    EXPECT_LT(std::stoi(f[30]), std::stoi(f[31]));  // first < last
  }
  EXPECT_EQ(Fields(r.lines[2])[4], "12.5");  // Sp of channel 1, with a decimal point

  r = Call({"-", vmn, "--time-ms", "2050", "--type", "2", "--ipmode", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.lines.size(), 7u);
  EXPECT_EQ(Fields(r.lines[1])[2], "2050");

  r = Call({iab, "-"});  // the current record alone
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(Fields(r.lines[1])[0], "-1");

  r = Call({"-", "-"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.lines.size(), 1u);
}

TEST(RecCompute, MisuseAndUnreadableFiles) {
  TempDir dir;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"a.iab"}, {"a", "b", "c"}, {"-", "-", "--type", "3"}, {"-", "-", "--ipmode", "x"},
           {"-", "-", "--time-ms", "0"}, {"-", "-", "--time-ms"}, {"-", "-", "--fast"}}) {
    const Outcome r = Call(args);
    EXPECT_EQ(r.status, 2) << args.size();
    EXPECT_NE(r.err.find("usage: reccompute"), std::string::npos);
    EXPECT_TRUE(r.lines.empty());
  }
  const Outcome missing = Call({(dir / "none.iab").string(), "-"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_FALSE(missing.err.empty());
  // A file that holds no start is no record: refused with the reason, no line.
  const std::string empty = (dir / "empty.vmn").string();
  WriteBytes(empty, {});
  const Outcome none = Call({"-", empty});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "reccompute: no start found in " + empty + "\n");
  EXPECT_TRUE(none.lines.empty());
}

// reccompute reads block files: a record of another kind holds starts all the same, and the tool
// says what it reads instead of finding none in it.
TEST(RecCompute, ARecordOfAnotherKindIsNamedNotSaidToHoldNoStart) {
  TempDir dir;
  recgen::RecordParams p;
  p.startFrames = {3000};
  auto records = std::make_unique<TRecordData>();
  recgen::WriteRecordPair(p, dir / "pair", *records);
  const std::string irw = (dir / "pair.irw").string(), vrw = (dir / "pair.vrw").string();
  const std::string hrw = (dir / "pair.hrw").string();
  ASSERT_TRUE(WriteRawFile(*records, RecordSide::Iab, irw).ok);
  ASSERT_TRUE(WriteRawFile(*records, RecordSide::Vmn, vrw).ok);
  std::filesystem::copy_file(dir / "pair.vmn", hrw);
  const std::string vmn = (dir / "pair.vmn").string();
  const struct {
    std::vector<std::string> args;
    std::string named;
  } cases[] = {{{irw, vmn}, irw}, {{"-", vrw}, vrw}, {{"-", hrw}, hrw}};
  for (const auto& c : cases) {
    const Outcome r = Call(c.args);
    EXPECT_EQ(r.status, 1) << c.named;
    EXPECT_EQ(r.err, "reccompute: " + c.named + ": reccompute reads .iab and .vmn block files\n");
    EXPECT_TRUE(r.lines.empty());
  }
}

// The last half-period that the start's samples hold is stacked: a 480-s start at a 2-s time
// base stacks 116, a 30-minute start 446 on each of its 10 channels, and a 31-s start (just
// long enough for the four half-periods a result needs) gives one.
TEST(RecCompute, StacksUpToTheEndOfTheStart) {
  struct Case {
    int32_t seconds;
    int32_t channels;
    int32_t stack;
  };
  for (const Case& c : {Case{480, 1, 116}, Case{1800, 10, 446}, Case{31, 1, 4}}) {
    SCOPED_TRACE(c.seconds);
    TempDir dir;
    recgen::RecordParams p;
    p.startFrames = {c.seconds * 100};
    p.channels = std::vector<recgen::ChannelSignal>(c.channels);
    for (recgen::ChannelSignal& s : p.channels) s.noiseMv = 0.5f;
    recgen::WriteRecordPair(p, dir / "pair");
    const Outcome r = Call({(dir / "pair.iab").string(), (dir / "pair.vmn").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.lines.size(), 1u + c.channels);
    for (size_t k = 1; k < r.lines.size(); ++k) {
      const auto f = Fields(r.lines[k]);
      EXPECT_EQ(std::stoi(f[29]), c.stack) << r.lines[k];
      EXPECT_NEAR(std::fabs(std::stod(f[3])), 100.0, 0.1) << r.lines[k];
    }
  }
}

// A computation over the span a first one found (its first and last samples as the window
// shows them in T Min and T Max) gives that result again, for every type of process: the span
// starts on an edge, and the search from it must not move on by a half-period.
TEST(RecCompute, ComputingOverTheFoundSpanGivesTheSameResult) {
  const std::string iab = std::string(RAVELIN_EXAMPLES_DIR) + "/example.iab";
  const std::string vmn = std::string(RAVELIN_EXAMPLES_DIR) + "/example.vmn";
  auto seconds = [](const std::string& index) {
    std::ostringstream s;
    s << std::stoi(index) / 100.0;  // as FormatGeneral shows it
    return s.str();
  };
  for (const char* type : {"0", "1", "2"}) {
    SCOPED_TRACE(type);
    const Outcome first = Call({iab, vmn, "--type", type});
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(first.lines.size(), 9u);
    for (size_t k = 1; k < first.lines.size(); ++k) {
      const auto f = Fields(first.lines[k]);
      ASSERT_LT(std::stoi(f[30]), std::stoi(f[31])) << first.lines[k];
      const Outcome again = Call({iab, vmn, "--type", type, "--start", f[0], "--channel", f[1], "--tmin",
                                  seconds(f[30]), "--tmax", seconds(f[31])});
      ASSERT_EQ(again.status, 0) << again.err;
      ASSERT_EQ(again.lines.size(), 2u);
      const auto g = Fields(again.lines[1]);
      for (size_t i : {0u, 1u, 3u, 7u, 29u, 30u}) EXPECT_EQ(g[i], f[i]) << first.lines[k] << "\n" << again.lines[1];
    }
  }
}

TEST(RecCompute, SpanStartAndChannelOptions) {
  TempDir dir;
  recgen::RecordParams p;
  p.startFrames = {9000, 8000};
  p.channels = std::vector<recgen::ChannelSignal>(3);
  recgen::WriteRecordPair(p, dir / "pair");
  const std::string iab = (dir / "pair.iab").string(), vmn = (dir / "pair.vmn").string();

  Outcome r = Call({iab, vmn, "--start", "1", "--channel", "2", "--tmin", "20,5", "--tmax", " 60.019 "});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.lines.size(), 2u);
  auto f = Fields(r.lines[1]);
  EXPECT_EQ(f[0], "1");
  EXPECT_EQ(f[1], "2");
  EXPECT_GE(std::stoi(f[30]), 2050);  // the first edge at or after 20.5 s
  EXPECT_LT(std::stoi(f[30]), 2050 + 800);
  EXPECT_LE(std::stoi(f[31]), 6001 + 400);  // the span's end, plus the half-period the analysis may add

  r = Call({iab, vmn, "--channel", "0"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.lines.size(), 3u);  // channel 0 of both starts

  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {iab, vmn, "--start", "2"}, {iab, vmn, "--channel", "3"}}) {
    r = Call(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("no such start or channel"), std::string::npos);
  }
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {iab, vmn, "--tmin", "x"}, {iab, vmn, "--tmax", "-1"}, {iab, vmn, "--start", "-1"}}) {
    r = Call(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("usage: reccompute"), std::string::npos);
  }
}

namespace {

// Three 60-s starts 10 s apart on 2 channels, as recgen writes them, under `base`; with
// `lateStart` >= 0 that Iab start's clock runs 2 h late.
void WriteThreeStarts(const std::filesystem::path& base, int32_t lateStart) {
  recgen::RecordParams p;
  p.startFrames = {6000, 6000, 6000};
  p.channels = std::vector<recgen::ChannelSignal>(2);
  p.channels[1].chargeabilityMvV = 40;
  p.channels[1].decayMs = 500;
  auto records = std::make_unique<TRecordData>();
  recgen::WriteRecordPair(p, base, *records);
  if (lateStart < 0) return;
  recgen::MoveIabStart(*records, lateStart, 7200);
  ASSERT_TRUE(WriteBlockFile(*records, RecordSide::Iab, base.string() + ".iab").ok);
}

}  // namespace

TEST(RecCompute, AnIabStartWithALateClockChangesNoOtherStart) {
  TempDir dir;
  WriteThreeStarts(dir / "clean", -1);
  WriteThreeStarts(dir / "late", 1);
  for (const char* type : {"0", "1", "2"}) {
    SCOPED_TRACE(type);
    const Outcome clean = Call({(dir / "clean.iab").string(), (dir / "clean.vmn").string(), "--type", type});
    const Outcome late = Call({(dir / "late.iab").string(), (dir / "clean.vmn").string(), "--type", type});
    ASSERT_EQ(clean.status, 0) << clean.err;
    ASSERT_EQ(late.lines.size(), clean.lines.size());
    // Starts 0 and 2 (lines 1, 2 and 5, 6) as the clean pair gives them.
    for (size_t k : {1u, 2u, 5u, 6u}) EXPECT_EQ(late.lines[k], clean.lines[k]);
    EXPECT_GT(std::stoi(Fields(clean.lines[5])[29]), 3);
  }
}

// Iab 10:00:00-10:10:00 and a 120-s Vmn start of which it covers the first 8 or 64 s: the start
// is computed over that span, as --tmin and --tmax set to it give, and the tool says so.
TEST(RecCompute, AStartTheIabRecordCoversInPartIsComputedOverThatSpan) {
  TempDir dir;
  const TDateTime day = platform::EncodeDate(2024, 5, 14);
  recgen::RecordParams iab;
  iab.startFrames = {60000};
  iab.startTime = day + platform::EncodeTime(10, 0, 0, 0);
  recgen::WriteRecordPair(iab, dir / "iab");
  struct Case {
    int overlapS;
    const char* note;
  };
  for (const Case& c : {Case{64, "computed over 10:08:56-10:10:00, the span the Iab record covers\n"},
                        Case{8, "computed over 10:09:52-10:10:00, the span the Iab record covers: No result, it "
                                "holds less than the 16.16 s the computation needs\n"}}) {
    SCOPED_TRACE(c.overlapS);
    recgen::RecordParams vmn;
    vmn.startFrames = {12000};
    vmn.channels = std::vector<recgen::ChannelSignal>(1);
    vmn.startTime = day + platform::EncodeTime(10, 10, 0, 0) - c.overlapS / 86400.0;
    const std::string base = (dir / ("vmn" + std::to_string(c.overlapS))).string();
    recgen::WriteRecordPair(vmn, base);
    const std::string files[] = {(dir / "iab.iab").string(), base + ".vmn"};
    const Outcome shown = Call({files[0], files[1]});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.err, "reccompute: start 0, channel 0: " + std::string(c.note));
    const Outcome typed = Call({files[0], files[1], "--tmin", "0", "--tmax", std::to_string(c.overlapS)});
    ASSERT_EQ(typed.lines.size(), 2u);
    EXPECT_EQ(shown.lines[1], typed.lines[1]);
    const auto f = Fields(shown.lines[1]);
    if (c.overlapS == 64) {
      EXPECT_NEAR(std::stod(f[5]), 100.0, 0.01);   // In
      EXPECT_NEAR(std::stod(f[6]), 188.50, 0.01);  // Rho
    } else {
      EXPECT_EQ(f[29], "0");  // nothing stacked
    }
  }
}

namespace {

// A recgen pair under `base` whose record data `change` alters before both files are written.
void WriteChangedPair(const recgen::RecordParams& p, const std::filesystem::path& base,
                      const std::function<void(TRecordData&)>& change) {
  auto records = std::make_unique<TRecordData>();
  recgen::FillRecordData(p, *records);
  change(*records);
  ASSERT_TRUE(WriteBlockFile(*records, RecordSide::Iab, base.string() + ".iab").ok);
  ASSERT_TRUE(WriteBlockFile(*records, RecordSide::Vmn, base.string() + ".vmn").ok);
}

// Iab start s's clock moved by `seconds`.
std::function<void(TRecordData&)> MoveIabStart(int32_t s, double seconds) {
  return [=](TRecordData& r) { recgen::MoveIabStart(r, s, seconds); };
}

// Iab frames a .. a + length - 1 taken out of the record (the recorder stopped for a while).
std::function<void(TRecordData&)> IabGap(int32_t a, int32_t length) {
  return [=](TRecordData& r) { recgen::RemoveIabFrames(r, a, length); };
}

}  // namespace

// Current records with a wrong clock: a start whose own Iab frames are untouched gives the clean
// pair's line whatever another start's clock says; samples that two Iab starts claim take no
// current, and the tool says so.
TEST(RecCompute, EachStartTakesTheCurrentRecordedAtItsTime) {
  TempDir dir;
  recgen::RecordParams p;
  p.startFrames = {6000, 6000, 6000};
  p.channels = std::vector<recgen::ChannelSignal>(2);
  for (recgen::ChannelSignal& c : p.channels) {
    c.chargeabilityMvV = 50;
    c.decayMs = 500;
    c.spMv = 5;
  }
  WriteChangedPair(p, dir / "clean", [](TRecordData&) {});
  struct Case {
    const char* name;
    std::function<void(TRecordData&)> change;
    std::vector<int32_t> untouched;  // starts that must give the clean lines
    int32_t claimed;                 // a start whose samples two Iab starts claim, or -1
  };
  const Case cases[] = {
      {"Iab start 0 two hours late", MoveIabStart(0, 7200), {1, 2}, -1},
      {"Iab start 2 two hours early", MoveIabStart(2, -7200), {0, 1}, -1},
      {"Iab start 1 75 s late, into start 2", MoveIabStart(1, 75), {0}, 2},
      {"Iab start 0 45 s late, over start 1's first seconds", MoveIabStart(0, 45), {2}, 1},
  };
  for (const Case& c : cases) {
    WriteChangedPair(p, dir / "moved", c.change);
    for (const char* type : {"0", "1", "2"}) {
      SCOPED_TRACE(std::string(c.name) + ", type " + type);
      const Outcome clean = Call({(dir / "clean.iab").string(), (dir / "clean.vmn").string(), "--type", type});
      const Outcome moved = Call({(dir / "moved.iab").string(), (dir / "moved.vmn").string(), "--type", type});
      ASSERT_EQ(moved.status, 0) << moved.err;
      ASSERT_EQ(moved.lines.size(), 7u);
      for (int32_t s : c.untouched)
        for (int32_t channel : {0, 1}) {
          EXPECT_EQ(moved.lines[1 + 2 * s + channel], clean.lines[1 + 2 * s + channel]);
          EXPECT_GT(std::stoi(Fields(clean.lines[1 + 2 * s + channel])[29]), 5);
        }
      if (c.claimed >= 0) {
        // That start is computed over the part that one Iab start alone covers: the clean In and
        // Rho, or nothing stacked.
        for (int32_t channel : {0, 1}) {
          const auto f = Fields(moved.lines[1 + 2 * c.claimed + channel]);
          const auto want = Fields(clean.lines[1 + 2 * c.claimed + channel]);
          if (f[29] != "0") {
            EXPECT_NEAR(std::stod(f[5]), std::stod(want[5]), 0.005 * std::stod(want[5])) << moved.lines[1 + 2 * c.claimed + channel];
            EXPECT_NEAR(std::stod(f[6]), std::stod(want[6]), 0.005 * std::stod(want[6])) << moved.lines[1 + 2 * c.claimed + channel];
          }
        }
        EXPECT_NE(moved.err.find("start " + std::to_string(c.claimed) +
                                 ", channel 0: computed over"),
                  std::string::npos)
            << moved.err;
        EXPECT_NE(moved.err.find("samples took no current: two Iab starts were recorded at their time"),
                  std::string::npos)
            << moved.err;
      }
    }
  }
}

// The current recorder stopped inside a start: the start is computed over the longest span with
// current, which gives the clean In and Rho, or no result with the reason; never an average that
// takes the gap for zero current.
TEST(RecCompute, AGapInTheCurrentRecordIsNoZeroCurrent) {
  TempDir dir;
  struct Case {
    int32_t seconds;    // of the start
    int32_t gapAt;      // first Iab frame taken out
    int32_t gapFrames;
    const char* note;   // on standard error
    bool result;
  };
  const Case cases[] = {
      {300, 15000, 640,
       "reccompute: start 0, channel 0: computed over 09:30:00-09:32:30, the longest span the Iab record "
       "covers without a gap\n",
       true},
      {70, 3000, 1000,
       "reccompute: start 0, channel 0: computed over 09:30:40-09:31:10, the longest span the Iab record "
       "covers without a gap\n",
       true},
      {30, 1000, 1500,
       "reccompute: start 0, channel 0: computed over 09:30:00-09:30:10, the longest span the Iab record covers "
       "without a gap: No result, it holds less than the 16.16 s the computation needs\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    recgen::RecordParams p;
    p.startFrames = {c.seconds * 100};
    p.channels = std::vector<recgen::ChannelSignal>(1);
    const std::string base = (dir / ("gap" + std::to_string(c.seconds))).string();
    WriteChangedPair(p, base, IabGap(c.gapAt, c.gapFrames));
    for (const char* type : {"0", "1", "2"}) {
      SCOPED_TRACE(type);
      const Outcome r = Call({base + ".iab", base + ".vmn", "--type", type});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, c.note);
      const auto f = Fields(r.lines[1]);
      if (c.result) {
        EXPECT_NEAR(std::stod(f[5]), 100.0, 0.5);   // In
        EXPECT_NEAR(std::stod(f[6]), 188.50, 0.9);  // Rho
        EXPECT_GT(std::stoi(f[29]), 3);
      } else {
        EXPECT_EQ(f[29], "0");
      }
    }
  }
}

// Types 1 and 2 lock on the current's edges: over 13 to 20 s of current at a 2-s time base they
// give the recorded current's result or no result with the reason, never a stack at a guessed
// phase or the start record's current (150 mA here, where the Iab frames carry 100).
TEST(RecCompute, TheCurrentsEdgesOrNoResult) {
  TempDir dir;
  for (int32_t covered = 13; covered <= 20; ++covered) {
    recgen::RecordParams p;
    p.startFrames = {6000};
    p.channels = std::vector<recgen::ChannelSignal>(1);
    p.iabDelayS = 60 - covered;
    const std::string base = (dir / ("cover" + std::to_string(covered))).string();
    WriteChangedPair(p, base, [](TRecordData& r) { r.VmnStarts.Starts[0].InjectedCurrent = 150; });
    for (const char* type : {"0", "1", "2"}) {
      SCOPED_TRACE(std::to_string(covered) + " s, type " + type);
      const Outcome r = Call({base + ".iab", base + ".vmn", "--type", type});
      ASSERT_EQ(r.status, 0) << r.err;
      const auto f = Fields(r.lines[1]);
      if (f[29] == "0") {
        EXPECT_NE(r.err.find(": No result, it holds less than the "), std::string::npos) << r.err;
      } else {
        EXPECT_NEAR(std::stod(f[3]), 100.0, 0.5) << r.lines[1];   // Vp
        EXPECT_NEAR(std::stod(f[5]), 100.0, 0.5) << r.lines[1];   // In
        EXPECT_NEAR(std::stod(f[6]), 188.50, 0.9) << r.lines[1];  // Rho
      }
    }
  }
}
