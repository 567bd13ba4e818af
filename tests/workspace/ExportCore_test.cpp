// The text exports, byte for byte: small records made by hand for the current matching, the
// record generator for whole starts, and the failures that must leave no file behind.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DateTime.h"
#include "ExportCore.h"
#include "RecordGenerator.h"
#include "SaveFile.h"
#include "TempDir.h"

namespace {

using platform::EncodeDate;
using platform::EncodeTime;

// Reads the whole file as bytes and returns them unchanged as text, line ends included.
std::string Text(const std::filesystem::path& path) {
  const std::vector<uint8_t> bytes = FileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Splits on CR LF only. The text must end with CR LF, and anything after the last one fails the
// test rather than being returned as a line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
    lines.push_back(text.substr(from, at - from));
  EXPECT_EQ(from, text.size()) << "text after the last CR LF";
  return lines;
}

// 2024-05-14 hh:nn:ss plus ms.
platform::TDateTime At(int h, int n, int s, double ms) {
  // A time of day is a fraction of a day, so ms is divided by the 86,400,000 ms in a day.
  return EncodeDate(2024, 5, 14) + EncodeTime(h, n, s, 0) + ms / 86400000.0;
}

// Each test gets a fresh directory and empty record data. The shared format settings are reset to
// their defaults before each test and restored after it, so date and time text does not depend on
// other tests.
struct ExportTest : ::testing::Test {
  TempDir dir;
  std::unique_ptr<TRecordData> records = std::make_unique<TRecordData>();
  platform::TFormatSettings saved = platform::FormatSettings();

  void SetUp() override { platform::FormatSettings() = platform::TFormatSettings{}; }
  void TearDown() override { platform::FormatSettings() = saved; }

  // One Vmn start of `channels` channels with frames at the given times (value c of frame j:
  // j + c / 10, PPS on frame 0), and Iab frames at the given times (current 10 x (k + 1) + 0.125,
  // PPS on odd frames).
  void Build(int channels, const std::vector<platform::TDateTime>& vmn, const std::vector<platform::TDateTime>& iab) {
    TStartTable& v = records->VmnStarts;
    v.StartCount = 1;
    v.FrameCount = static_cast<int32_t>(vmn.size());
    v.FirstFrame[0] = 0;
    v.StartFrameCount[0] = v.FrameCount;
    v.Starts[0].ChannelCount = channels;
    for (size_t j = 0; j < vmn.size(); ++j) {
      const auto f = records->VmnFrames[j];
      f.Time = vmn[j];
      f.Sample.Flags = j == 0 ? 1 : 0;
      for (int c = 0; c < channels; ++c) f.Sample.Value[c] = static_cast<float>(j) + c / 10.0f;
    }
    TStartTable& i = records->IabStarts;
    // An empty Iab list leaves the Iab side with no start.
    i.StartCount = iab.empty() ? 0 : 1;
    i.FrameCount = static_cast<int32_t>(iab.size());
    i.StartFrameCount[0] = i.FrameCount;
    for (size_t k = 0; k < iab.size(); ++k) {
      TIabFrame& f = records->IabFrames[k];
      f.Time = iab[k];
      f.Sample.Flags = k % 2;
      f.Sample.Current = 10.0f * static_cast<float>(k + 1) + 0.125f;
    }
  }

  // A start of −1 exports the Iab side alone, and the offset is in seconds; the lines come back
  // without their CR LF.
  std::vector<std::string> Export(int start, double offset = 0) {
    WriteRawExport(*records, start, offset, dir / "raw.txt");
    return Lines(Text(dir / "raw.txt"));
  }
};

}  // namespace

TEST_F(ExportTest, WithoutAStartEveryIabFrameIsWritten) {
  Build(3, {At(10, 0, 0, 0)}, {At(9, 59, 59, 990), At(10, 0, 0, 0), At(10, 0, 1, 0)});
  // The ms column counts 10 ms per frame from the first one written, whatever the frame times are,
  // so the frame at 10:00:01 still gets 20.
  const std::vector<std::string> expected = {
      "Date;Time (ms);PPS Current;Current (mA)",
      "14/05/2024 09:59:59;0;0;10.12",  // 10.125 in float: printf rounds half to even
      "14/05/2024 10:00:00;10;1;20.12",
      "14/05/2024 10:00:01;20;0;30.12",
  };
  EXPECT_EQ(Export(-1), expected);
}

TEST_F(ExportTest, TheCurrentIsMatchedWithinItsWindow) {
  // The Vmn frame at 10:00:00.000 against Iab frames at different distances.
  struct Case {
    const char* name;
    std::vector<platform::TDateTime> iab;
    double offset;
    platform::TDateTime vmn;
    const char* current;
  } cases[] = {
      {"4 ms later: the same instant", {At(10, 0, 0, 4)}, 0, At(10, 0, 0, 0), "0;10.12"},
      {"10 ms earlier is skipped, the next matches", {At(9, 59, 59, 990), At(10, 0, 0, 0)}, 0, At(10, 0, 0, 0), "1;20.12"},
      {"20 ms later: no current", {At(10, 0, 0, 20), At(10, 0, 0, 30)}, 0, At(10, 0, 0, 0), "0;0.00"},
      {"the Iab frames run out", {At(9, 0, 0, 0), At(9, 0, 0, 10)}, 0, At(10, 0, 0, 0), "0;0.00"},
      {"time offset 2 s", {At(9, 59, 59, 990), At(10, 0, 0, 0)}, 2, At(10, 0, 2, 0), "1;20.12"},
  };
  // Each case rebuilds a single-channel record with its own Vmn time and Iab frames. With offset
  // 2, the Vmn frame at 10:00:02 takes the second Iab frame, at 10:00:00, with PPS 1 and current
  // 20.12.
  for (const Case& c : cases) {
    Build(1, {c.vmn}, c.iab);
    const auto lines = Export(0, c.offset);
    ASSERT_EQ(lines.size(), 2u) << c.name;
    // The expected line is date and time, ms 0, the PPS and current pair, then Vmn frame 0's PPS 1
    // and its value 0.000.
    EXPECT_EQ(lines[1], platform::DateToStr(c.vmn) + " " + platform::TimeToStr(c.vmn) + ";0;" + c.current + ";1;0.000")
        << c.name;
  }
}

TEST_F(ExportTest, AStartOfThreeChannels) {
  Build(3, {At(10, 0, 0, 0), At(10, 0, 0, 10), At(10, 0, 0, 20)},
        {At(10, 0, 0, 0), At(10, 0, 0, 10), At(10, 0, 0, 20)});
  // Each channel adds a PPS column and a value column with three decimals; the current has two.
  const std::vector<std::string> expected = {
      "Date;Time (ms);PPS Current;Current (mA);PPS channel;Channel 1 (mV);PPS channel;Channel 2 (mV);PPS "
      "channel;Channel 3 (mV)",
      "14/05/2024 10:00:00;0;0;10.12;1;0.000;1;0.100;1;0.200",
      "14/05/2024 10:00:00;10;1;20.12;0;1.000;0;1.100;0;1.200",
      "14/05/2024 10:00:00;20;0;30.12;0;2.000;0;2.100;0;2.200",
  };
  EXPECT_EQ(Export(0), expected);
}

TEST_F(ExportTest, AnIabRecordThatEndsBeforeTheVmnRecordGivesNoCurrent) {
  std::vector<platform::TDateTime> vmn, iab;
  // The Iab frames end at 08:00:29.990, two hours before the first Vmn frame, so each of the 3000
  // data lines must carry a zero current.
  for (int k = 0; k < 3000; ++k) {
    iab.push_back(At(8, 0, 0, 10.0 * k));
    vmn.push_back(At(10, 0, 0, 10.0 * k));
  }
  Build(2, vmn, iab);
  const auto lines = Export(0);
  ASSERT_EQ(lines.size(), 3001u);
  for (size_t j = 1; j < lines.size(); ++j) ASSERT_NE(lines[j].find(";0;0.00;"), std::string::npos) << lines[j];
}

TEST_F(ExportTest, NumbersKeepTheirPointUnderACommaLocale) {
  Build(1, {At(10, 0, 0, 0)}, {At(10, 0, 0, 0)});
  records->VmnFrames[0].Sample.Value[0] = -1234.5678f;
  // The locale is switched only around the export and restored before the check. Where de_DE.UTF-8
  // is missing, the same line is checked under the current locale.
  const std::string old = std::setlocale(LC_NUMERIC, nullptr);
  const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  const auto lines = Export(0);
  std::setlocale(LC_NUMERIC, old.c_str());
  if (!comma) GTEST_LOG_(INFO) << "no de_DE.UTF-8 locale here: checked under the C locale only";
  // -1234.5678 is written with three decimals and a point, -1234.568, whatever the locale.
  EXPECT_EQ(lines[1], "14/05/2024 10:00:00;0;0;10.12;1;-1234.568");
}

TEST_F(ExportTest, AGeneratedPairExportsOneLinePerFrame) {
  recgen::RecordParams p;
  // 500 ms gives quarters of 50 samples and a cycle of 200. Frame 120 of start 1 falls in the
  // negative quarter (100 to 149), and frame 210, at cycle sample 10, in the positive one.
  p.timeBaseMs = 500;
  p.startFrames = {400, 300};
  p.channels.assign(2, recgen::ChannelSignal{});
  p.channels[0].vpMv = 50;
  p.channels[1].vpMv = -20;
  p.currentMa = 80;
  recgen::FillRecordData(p, *records);
  auto lines = Export(1);
  // Start 1 has 300 frames: one header line plus 300.
  ASSERT_EQ(lines.size(), 301u);
  EXPECT_EQ(lines[0],
            "Date;Time (ms);PPS Current;Current (mA);PPS channel;Channel 1 (mV);PPS channel;Channel 2 (mV)");
  const platform::TDateTime t = recgen::StartTimeOf(p, 1);
  const std::string second = platform::DateToStr(t) + " " + platform::TimeToStr(t);
  EXPECT_EQ(lines[1], second + ";0;1;80.00;1;50.000;1;-20.000");
  EXPECT_EQ(lines[121].substr(lines[121].find(';')), ";1200;0;-80.00;0;-50.000;0;20.000");
  EXPECT_EQ(lines[211].substr(lines[211].find(';')), ";2100;0;80.00;0;50.000;0;-20.000");

  // The Iab-only export covers both starts, 400 + 300 frames, and its ms column runs on across
  // them, so frame 410 is 4100.
  lines = Export(-1);
  EXPECT_EQ(lines.size(), 701u);
  EXPECT_EQ(lines[0], "Date;Time (ms);PPS Current;Current (mA)");
  EXPECT_EQ(lines[411].substr(lines[411].find(';')), ";4100;0;80.00");

  // There is no start 2, so out_of_range is thrown and no file is created.
  EXPECT_THROW(WriteRawExport(*records, 2, 0, dir / "none.txt"), std::out_of_range);
  EXPECT_FALSE(std::filesystem::exists(dir / "none.txt"));
}

TEST_F(ExportTest, FailuresLeaveNoFileBehind) {
  Build(2, {At(10, 0, 0, 0), At(10, 0, 0, 10)}, {At(10, 0, 0, 0)});
  // A folder that does not exist makes the export fail with a TExportError that names the path.
  const std::filesystem::path missing = dir / "no such folder" / "raw.txt";
  try {
    WriteRawExport(*records, 0, 0, missing);
    ADD_FAILURE() << "written into a missing folder";
  } catch (const TExportError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot write " + missing.string());
  }

  // A full disk: the target keeps what it held, and no temporary file stays.
  const std::filesystem::path target = dir / "raw.txt";
  WriteBytes(target, {'o', 'l', 'd'});
  // Caps writes at 50 bytes and returns the previous cap, which is put back below so later tests
  // write freely.
  const int64_t previous = SaveFile::setWriteLimitForTesting(50);
  EXPECT_THROW(WriteRawExport(*records, 0, 0, target), TExportError);
  TResultEntry entry;
  entry.CurvePoints = 800;
  // 800 curve points make the result export far longer than 50 bytes, so it fails too.
  EXPECT_THROW(WriteResultExport({}, entry, dir / "result.txt"), TExportError);
  SaveFile::setWriteLimitForTesting(previous);
  EXPECT_EQ(Text(target), "old");
  EXPECT_FALSE(std::filesystem::exists(dir / "result.txt"));
  int files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  // Only raw.txt remains in the directory, so neither failed save left a temporary file.
  EXPECT_EQ(files, 1);
}

TEST_F(ExportTest, ResultExportWithItsCurve) {
  TResultExportTexts texts;
  // There are 18 fields: captions C0 to C17, and values cut to four characters, so 1.5 × 7 = 10.5
  // gives "10.5" and 0 gives "0.00".
  for (int i = 0; i < ResultExportFields; ++i) {
    texts.Captions[i] = "C" + std::to_string(i);
    texts.Values[i] = std::to_string(i * 1.5).substr(0, 4);
  }
  TResultEntry entry;
  entry.CurvePoints = 800;  // time base 200
  for (int k = 0; k < 800; ++k) entry.Curve[k] = std::sin(k / 100.0f) * 100.0f;
  WriteResultExport(texts, entry, dir / "result.txt");
  const auto lines = Lines(Text(dir / "result.txt"));
  // Five header lines (captions, values, the count caption, the count and the curve caption), then
  // one line per point.
  ASSERT_EQ(lines.size(), 5u + 800u);
  EXPECT_EQ(lines[0], "C0;C1;C2;C3;C4;C5;C6;C7;C8;C9;C10;C11;C12;C13;C14;C15;C16;C17");
  EXPECT_EQ(lines[1], "0.00;1.50;3.00;4.50;6.00;7.50;9.00;10.5;12.0;13.5;15.0;16.5;18.0;19.5;21.0;22.5;24.0;25.5");
  EXPECT_EQ(lines[2], "Nb data of average value");
  EXPECT_EQ(lines[3], "800");
  EXPECT_EQ(lines[4], "Second;Average value (mV)");
  EXPECT_EQ(lines[5], "0.000;0.0000");
  char expected[64];
  // Point k is at k / 100 s, so point 100 is at 1.000 and point 799 at 7.990; the value is printed
  // with four decimals.
  std::snprintf(expected, sizeof expected, "%.3f;%.4f", 1.0, static_cast<double>(entry.Curve[100]));
  EXPECT_EQ(lines[105], expected);
  std::snprintf(expected, sizeof expected, "%.3f;%.4f", 7.99, static_cast<double>(entry.Curve[799]));
  EXPECT_EQ(lines[804], expected);
  // The time is also checked as literal text, since both sides of the comparison above come from
  // the same snprintf.
  EXPECT_EQ(lines[804].substr(0, 6), "7.990;");
}

// The edits read a number typed with a comma as decimal mark; the file writes it with ".".
TEST_F(ExportTest, ResultExportWritesTypedNumbersWithAPoint) {
  const struct {
    const char* typed;
    const char* written;
  } cases[] = {
      {"20,5", "20.5"}, {"-0,25", "-0.25"}, {" 12,50 ", " 12.50 "}, {"20.5", "20.5"}, {"2000", "2000"},
      {"1,2,3", "1,2,3"},  // not a number: as typed
      {"a,b", "a,b"},      {"", ""},
  };
  // Only a text that reads as one number has its comma turned into a point, and spaces around it
  // are kept. Two commas, letters or an empty text stay as typed.
  for (const auto& c : cases) EXPECT_EQ(ExportNumberText(c.typed), c.written) << c.typed;

  TResultExportTexts texts;
  for (int i = 0; i < ResultExportFields; ++i) {
    texts.Captions[i] = "C," + std::to_string(i);  // captions are not numbers: as they are
    texts.Values[i] = std::to_string(i) + ",5";
  }
  TResultEntry entry;
  WriteResultExport(texts, entry, dir / "result.txt");
  const auto lines = Lines(Text(dir / "result.txt"));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(0, 8), "C,0;C,1;");
  // Each typed value "i,5" is written as "i.5".
  EXPECT_EQ(lines[1], "0.5;1.5;2.5;3.5;4.5;5.5;6.5;7.5;8.5;9.5;10.5;11.5;12.5;13.5;14.5;15.5;16.5;17.5");
}
