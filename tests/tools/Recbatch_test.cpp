// recbatch: its command line, its output, and the same Kestrix file and log whatever the add
// mode and the worker count.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "FileFaults.h"
#include "KestrixAddCore.h"
#include "ProgramRun.h"
#include "BlockFile.h"
#include "DateTime.h"
#include "Merovan.h"
#include "RawFiles.h"
#include "RecBatch.h"
#include "RecordGenerator.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

struct ToolRun {
  int status = -1;
  std::string out, err;
};

ToolRun RecBatch(std::vector<std::string> args) {
  args.insert(args.begin(), "recbatch");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  ToolRun r;
  r.status = RunRecBatch(static_cast<int>(argv.size()), argv.data(), out, err);
  for (auto [file, text] : {std::pair{out, &r.out}, std::pair{err, &r.err}}) {
    std::rewind(file);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) text->append(buf, n);
    std::fclose(file);
  }
  return r;
}

// The log after its date line.
std::string AfterDate(const std::string& log) {
  const size_t dated = log.find("------------------------ ");
  return dated == std::string::npos ? log : log.substr(log.find("\r\n", dated));
}

}  // namespace

TEST(RecbatchTest, MisuseExitsWith2) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{},
                                             {"a.vmn"},
                                             {"--kestrix", "o.binx", "--test", "--log", "l.log", "a.vmn"},
                                             {"--kestrix", "o.binx", "a.txt"},
                                             {"--jobs", "0", "--kestrix", "o.binx", "a.vmn"},
                                             {"--bogus", "--kestrix", "o.binx", "a.vmn"}})
    EXPECT_EQ(RecBatch(args).status, 2) << (args.empty() ? "" : args[0]);
}

TEST(RecbatchTest, ComputeRunGivesTheSameFilesWhateverTheAddModeAndWorkers) {
  TempDir dir;
  recgen::RecordParams p;
  p.timeBaseMs = 500;
  p.startFrames = {2000, 2000};
  p.channels = std::vector<recgen::ChannelSignal>(2);
  recgen::WriteRecordPair(p, dir / "IN0001");
  recgen::WriteRecordPair(p, dir / "VP0002");
  const std::vector<std::string> files = {(dir / "IN0001.iab").string(), (dir / "IN0001.vmn").string(),
                                          (dir / "VP0002.vmn").string()};
  std::vector<std::string> binx, logs;
  for (const std::vector<std::string>& extra :
       std::vector<std::vector<std::string>>{{}, {"--append-each"}, {"--jobs", "4"}}) {
    const fs::path out = dir / ("run" + std::to_string(binx.size()) + ".binx");
    std::vector<std::string> args = extra;
    args.insert(args.end(), {"--kestrix", out.string()});
    args.insert(args.end(), files.begin(), files.end());
    const ToolRun r = RecBatch(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // The run time depends on the machine's load.
    EXPECT_EQ(r.out.rfind(std::string(67, '-') + "\nKestrix file: " + out.string() +
                              "  created\nBatch ended, process time : ",
                          0),
              0u)
        << r.out;
    binx.push_back(FileText(out));
    logs.push_back(AfterDate(FileText(dir / ("run" + std::to_string(binx.size() - 1) + ".log"))));
  }
  EXPECT_FALSE(binx[0].empty());
  EXPECT_EQ(binx[1], binx[0]);
  EXPECT_EQ(binx[2], binx[0]);
  EXPECT_EQ(logs[1], logs[0]);
  EXPECT_EQ(logs[2], logs[0]);
  // Start 1 lies after Iab start 0, within Iab start 1: computed, nothing unprocessed.
  EXPECT_EQ(logs[0].find("Unprocessed files"), std::string::npos);
  size_t results = 0;
  for (size_t at = logs[0].find("Rho(Ohm.m)= "); at != std::string::npos; at = logs[0].find("Rho(Ohm.m)= ", at + 1))
    ++results;
  EXPECT_EQ(results, 8u);
}

TEST(RecbatchTest, NamesTheFileWrittenAndFailsWhenTheKestrixFileIsNotWritten) {
  TempDir dir;
  recgen::RecordParams p;
  p.timeBaseMs = 500;
  p.startFrames = {2000};
  p.channels = std::vector<recgen::ChannelSignal>(1);
  recgen::WriteRecordPair(p, dir / "VP0001");
  const std::string vmn = (dir / "VP0001.vmn").string();

  const ToolRun txt = RecBatch({"--kestrix", (dir / "x.txt").string(), vmn});
  EXPECT_EQ(txt.status, 0) << txt.err;
  EXPECT_NE(txt.out.find("Kestrix file: " + (dir / "x.binx").string() + "  created"), std::string::npos) << txt.out;

  // A Kestrix file that is not one: nothing can be added to it.
  std::ofstream(dir / "bad.binx") << "not a Kestrix file";
  const ToolRun bad = RecBatch({"--kestrix", (dir / "bad.binx").string(), vmn});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("recbatch: the Kestrix file " + (dir / "bad.binx").string() + " was not written whole: "),
            std::string::npos)
      << bad.err;
  EXPECT_EQ(FileText(dir / "bad.binx"), "not a Kestrix file");

  // A Kestrix file the user may not write (mode 444): refused with the reason, byte for byte as it
  // was, whatever the add mode.
  const fs::path guarded = dir / "x.binx";
  fs::permissions(guarded, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string bytes = FileText(guarded);
  for (const bool each : {false, true}) {
    std::vector<std::string> args = {"--kestrix", guarded.string(), vmn};
    if (each) args.insert(args.begin(), "--append-each");
    const ToolRun refused = RecBatch(args);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("cannot write " + guarded.string() + ": the file is read-only"), std::string::npos)
        << refused.err;
    EXPECT_EQ(FileText(guarded), bytes);
  }

  // A log that cannot be written is said once.
  const ToolRun noLog = RecBatch({"--kestrix", (dir / "missing" / "y.binx").string(), vmn});
  size_t said = 0;
  const std::string notOpened = "could not be written";
  for (size_t at = noLog.err.find(notOpened); at != std::string::npos; at = noLog.err.find(notOpened, at + 1)) ++said;
  EXPECT_EQ(said, 1u) << noLog.err;
}

TEST(RecbatchTest, TestRunListsMissingNumbers) {
  TempDir dir;
  recgen::RecordParams p;
  p.timeBaseMs = 500;
  p.startFrames = {2000};
  p.channels = std::vector<recgen::ChannelSignal>(1);
  recgen::WriteRecordPair(p, dir / "VP0003");
  recgen::WriteRecordPair(p, dir / "VP0006");
  const fs::path log = dir / "t.log";
  const ToolRun r = RecBatch({"--test", "--log", log.string(), (dir / "VP0003.vmn").string(), (dir / "VP0006.vmn").string()});
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Log file: " + log.string() + "  created"), std::string::npos);
  EXPECT_NE(FileText(log).find("Missing files number vmn :\r\n\t\xE2\x80\xA2  4\r\n\t\xE2\x80\xA2  5\r\n"),
            std::string::npos);
}

namespace {

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

size_t KestrixRecords(const fs::path& file) {
  TKestrixSet set;
  set.Open(file.string());
  return set.RecordCount();
}

std::vector<std::string> VmnFiles(const TempDir& dir, int count, int channels) {
  recgen::RecordParams p;
  p.timeBaseMs = 500;
  p.startFrames = {2000};
  p.channels = std::vector<recgen::ChannelSignal>(static_cast<size_t>(channels));
  std::vector<std::string> files;
  for (int v = 1; v <= count; ++v) {
    char name[16];
    std::snprintf(name, sizeof name, "VP%04d", v);
    if (v == 1) recgen::WriteRecordPair(p, dir / name);
    else fs::copy_file(dir / "VP0001.vmn", dir / (std::string(name) + ".vmn"));
    files.push_back((dir / (std::string(name) + ".vmn")).string());
  }
  return files;
}

}  // namespace

TEST(RecbatchTest, AnInputThatDoesNotOpenFailsTheRun) {
  TempDir dir;
  std::vector<std::string> args = {"--kestrix", (dir / "out.binx").string()};
  for (const std::string& f : VmnFiles(dir, 1, 1)) args.push_back(f);
  args.push_back((dir / "VP0009.vmn").string());  // gone
  const ToolRun r = RecBatch(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("recbatch: 1 pair failed"), std::string::npos) << r.err;
  EXPECT_NE(FileText(dir / "out.log").find("VP0009.vmn : No such file or directory"), std::string::npos);
}

// --loaded takes a block file: a raw Iab record is named with what the tool reads, not said to
// hold no start.
TEST(RecbatchTest, ALoadedRecordOfAnotherKindIsNamed) {
  TempDir dir;
  recgen::RecordParams p;
  p.startFrames = {2000};
  auto records = std::make_unique<TRecordData>();
  recgen::WriteRecordPair(p, dir / "IN0001", *records);
  const std::string irw = (dir / "IN0001.irw").string();
  ASSERT_TRUE(WriteRawFile(*records, RecordSide::Iab, irw).ok);
  const ToolRun r = RecBatch({"--loaded", irw, "--kestrix", (dir / "out.binx").string(), (dir / "IN0001.vmn").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "recbatch: --loaded " + irw + ": recbatch reads .iab and .vmn block files\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "out.binx"));
}

// A logout during a run: the run stops as the log window's close stops it, every result it
// logged is in the Kestrix file, and the log says it was stopped.
TEST(RecbatchTest, SigtermStopsTheRunWithEveryLoggedResultSaved) {
  TempDir dir;
  std::vector<std::string> args = {RECBATCH_PROGRAM, "--kestrix", (dir / "out.binx").string()};
  for (const std::string& f : VmnFiles(dir, 400, 2)) args.push_back(f);
  const int null = open("/dev/null", O_WRONLY);
  const pid_t pid = SpawnProgram(args, null, null);
  ASSERT_GT(pid, 0);
  // Stopped once the log holds results, before the run can end.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Count(FileText(dir / "out.log"), "Rho(Ohm.m)") < 4 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitProgram(pid), 128 + SIGTERM);
  close(null);
  const std::string log = FileText(dir / "out.log");
  const size_t logged = Count(log, "Rho(Ohm.m)");
  EXPECT_GE(logged, 4u);
  EXPECT_LT(logged, 800u);
  EXPECT_EQ(KestrixRecords(dir / "out.binx"), logged);
  EXPECT_NE(log.find("Batch stopped (SIGTERM)\r\n"), std::string::npos);
  EXPECT_EQ(log.find("Errors :"), std::string::npos);
}

// A disk that fills during an --append-each run: the output says the file was not written
// whole, never that it was created.
// The log's header not flushed: said, and written with the next block; a log that can never be
// written: said, and the exit status tells; a file system without locks: said on standard error
// and in the log.
TEST(RecbatchTest, WhatTheRunCouldNotDoToItsLogOrLockIsSaidAndALogLeftIncompleteFailsTheRun) {
  TempDir dir;
  const std::vector<std::string> vmn = VmnFiles(dir, 2, 1);
  {
    filefaults::ScopedFileFaults faults;
    filefaults::FailFlush(1, EIO);
    const ToolRun r = RecBatch({"--kestrix", (dir / "header.binx").string(), vmn[0], vmn[1]});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("The batch log could not be written : " + (dir / "header.log").string()), std::string::npos)
        << r.err;
    const std::string log = FileText(dir / "header.log");
    EXPECT_EQ(log.rfind("\r\n\r\n------------------------ ", 0), 0u) << log;
    EXPECT_LT(log.find("\r\nPROCESS :"), log.find(vmn[0]));
    EXPECT_NE(log.find(vmn[1]), std::string::npos);
  }
  fs::create_directory(dir / "folder.log");
  const ToolRun never = RecBatch({"--kestrix", (dir / "folder.binx").string(), vmn[0]});
  EXPECT_EQ(never.status, 1);
  EXPECT_NE(never.err.find("recbatch: the batch log " + (dir / "folder.log").string() + " is incomplete: "),
            std::string::npos)
      << never.err;
  {
    filefaults::ScopedFileFaults faults;
    filefaults::FailLocks(ENOLCK);
    const ToolRun r = RecBatch({"--kestrix", (dir / "share.binx").string(), vmn[0]});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string said = "keeps no locks (" + std::string(std::strerror(ENOLCK)) + "): adds go on without the lock";
    EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
    EXPECT_NE(FileText(dir / "share.log").find(said), std::string::npos);
  }
}

TEST(RecbatchTest, AFullDiskIsSaidAndNotCreated) {
  TempDir dir;
  const fs::path mount = dir / "small";
  fs::create_directory(mount);
  if (geteuid() != 0 || ::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "needs a small tmpfs";
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount(at.c_str()); }
  } unmount{mount};
  std::vector<std::string> args = {"--append-each", "--kestrix", (mount / "out.binx").string()};
  for (const std::string& f : VmnFiles(dir, 40, 4)) args.push_back(f);
  const ToolRun r = RecBatch(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.find("created"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("not written whole"), std::string::npos) << r.out;
  const std::string log = FileText(mount / "out.log");
  EXPECT_EQ(log.find("Rho(Ohm.m)= 0.000"), std::string::npos);
}

namespace {

// recbatch --type 1 over the recgen pair of `p` written under `folder`, its Iab side altered by
// `change` first: the Kestrix file it wrote (read back) and its log.
std::unique_ptr<TMerovan> BatchOfChangedPair(const recgen::RecordParams& p, const fs::path& folder,
                                             const std::function<void(TRecordData&)>& change, std::string& log) {
  fs::create_directories(folder);
  auto records = std::make_unique<TRecordData>();
  recgen::WriteRecordPair(p, folder / "IN0001", *records);
  change(*records);
  EXPECT_TRUE(WriteBlockFile(*records, RecordSide::Iab, folder / "IN0001.iab").ok);
  const ToolRun r = RecBatch({"--type", "1", "--kestrix", (folder / "out.binx").string(),
                              (folder / "IN0001.iab").string(), (folder / "IN0001.vmn").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  log = FileText(folder / "out.log");
  auto set = std::make_unique<TMerovan>();
  set->read((folder / "out.binx").string(), nullptr);
  return set;
}

}  // namespace

// One Iab start with a clock 2 h late: the Kestrix records of the other starts are those of the
// clean pair.
TEST(RecbatchTest, AnIabStartWithALateClockChangesNoOtherRecord) {
  TempDir dir;
  recgen::RecordParams p;
  p.startFrames = {6000, 6000, 6000};
  p.channels = std::vector<recgen::ChannelSignal>(2);
  p.channels[1].chargeabilityMvV = 40;
  p.channels[1].decayMs = 500;
  std::vector<std::unique_ptr<TMerovan>> sets;
  std::string log;
  for (const bool late : {false, true}) {
    sets.push_back(BatchOfChangedPair(p, dir / (late ? "late" : "clean"), [late](TRecordData& r) {
      if (late) recgen::MoveIabStart(r, 1, 7200);
    }, log));
  }
  // The late run leaves out Vmn start 1, whose Iab start lies 2 h away: the last two records,
  // start 2, are compared.
  const unsigned clean = sets[0]->countMeasures(true), late = sets[1]->countMeasures(true);
  ASSERT_EQ(clean, 6u);
  ASSERT_EQ(late, 4u);
  for (unsigned k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const TData& want = sets[0]->getMeasure(clean - 2 + k);
    const TData& got = sets[1]->getMeasure(late - 2 + k);
    EXPECT_NEAR(want.getVp(), 100.0, 0.01);
    EXPECT_EQ(got.getVp(), want.getVp());
    EXPECT_EQ(got.getPs(), want.getPs());
    EXPECT_EQ(got.getMpp(), want.getMpp());
    EXPECT_EQ(got.getIn(), want.getIn());
    EXPECT_EQ(got.getRho(), want.getRho());
    EXPECT_EQ(got.getNbCren(), want.getNbCren());
  }
}

// Iab 10:00:00-10:10:00 and a 120-s Vmn start of which it covers the first 8 or 64 s: the log
// says which span was computed, and gives no result where the span is too short for one.
TEST(RecbatchTest, AStartTheIabRecordCoversInPartIsComputedOverThatSpan) {
  TempDir dir;
  const TDateTime day = platform::EncodeDate(2024, 5, 14);
  recgen::RecordParams iab;
  iab.startFrames = {60000};
  iab.channels = std::vector<recgen::ChannelSignal>(1);
  iab.startTime = day + platform::EncodeTime(10, 0, 0, 0);
  recgen::WriteRecordPair(iab, dir / "IN0001");
  struct Case {
    int overlapS;
    std::string lines;
  };
  for (const Case& c :
       {Case{64, "\tcomputed over 10:08:56-10:10:00, the span the Iab record covers\r\n\tRho(Ohm.m)= 188.496 \r\n"},
        Case{8, "\tcomputed over 10:09:52-10:10:00, the span the Iab record covers: No result, it holds less than the "
                "16.16 s the computation needs\r\n\tNo result\r\n"}}) {
    SCOPED_TRACE(c.overlapS);
    recgen::RecordParams vmn = iab;
    vmn.startFrames = {12000};
    vmn.startTime = day + platform::EncodeTime(10, 10, 0, 0) - c.overlapS / 86400.0;
    const fs::path base = dir / ("VP000" + std::to_string(c.overlapS == 8 ? 2 : 3));
    recgen::WriteRecordPair(vmn, base);
    const fs::path out = dir / ("out" + std::to_string(c.overlapS) + ".binx");
    const ToolRun r = RecBatch({"--kestrix", out.string(), (dir / "IN0001.iab").string(), base.string() + ".vmn"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string log = FileText(dir / ("out" + std::to_string(c.overlapS) + ".log"));
    EXPECT_NE(log.find("\r\n\t\tChannel 1" + c.lines), std::string::npos) << log;
  }
}

// Current records of a field day, through the batch: a start whose own Iab frames are untouched is
// stored as the clean pair gives it whatever another start's clock says, a gap in the current is
// no zero current, and every "No result" says why.
TEST(RecbatchTest, EachStartTakesTheCurrentRecordedAtItsTime) {
  TempDir dir;
  recgen::RecordParams p;
  p.startFrames = {6000, 6000, 7000};
  p.channels = std::vector<recgen::ChannelSignal>(1);
  p.channels[0].chargeabilityMvV = 50;
  p.channels[0].decayMs = 500;
  p.channels[0].spMv = 5;
  struct Case {
    const char* name;
    std::function<void(TRecordData&)> change;
    const char* logged;  // a line the log holds
  };
  const Case cases[] = {
      {"clean", [](TRecordData&) {}, "\t\tChannel 1\tRho(Ohm.m)= 188.496 \r\n"},
      {"Iab start 0 two hours late",
       [](TRecordData& r) { recgen::MoveIabStart(r, 0, 7200); },
       // The batch leaves start 0 out: no Iab start meets its time.
       "\t Periodes don't match : \r\n"},
      {"10 s of start 2's current missing",
       [](TRecordData& r) {
         // The recorder stopped 30 s into start 2 (the sample before 09:33:00 takes the frame at it).
         recgen::RemoveIabFrames(r, r.IabStarts.FirstFrame[2] + 3000, 1000);
       },
       "\t\tChannel 1\tcomputed over 09:33:00-09:33:30, the longest span the Iab record covers without a gap\r\n"
       "\tRho(Ohm.m)= 188.496 \r\n"},
  };
  std::vector<std::unique_ptr<TMerovan>> sets;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string log;
    sets.push_back(BatchOfChangedPair(p, dir / c.name, c.change, log));
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
  }
  // Starts 1 and 2 (the last two records) as the clean pair gives them, or, over the longest
  // span with current, its In and Rho.
  const unsigned clean = sets[0]->countMeasures(true);
  ASSERT_EQ(clean, 3u);
  for (size_t run = 1; run < sets.size(); ++run) {
    SCOPED_TRACE(cases[run].name);
    const unsigned count = sets[run]->countMeasures(true);
    ASSERT_GE(count, 2u);
    for (unsigned k = 0; k < 2; ++k) {
      const TData& want = sets[0]->getMeasure(clean - 2 + k);
      const TData& got = sets[run]->getMeasure(count - 2 + k);
      EXPECT_NEAR(want.getVp(), 100.0, 0.01);
      if (run == 1 || k == 0) {
        EXPECT_EQ(got.getVp(), want.getVp());
        EXPECT_EQ(got.getPs(), want.getPs());
        EXPECT_EQ(got.getMpp(), want.getMpp());
        EXPECT_EQ(got.getIn(), want.getIn());
        EXPECT_EQ(got.getRho(), want.getRho());
        EXPECT_EQ(got.getNbCren(), want.getNbCren());
      } else {
        EXPECT_NEAR(got.getIn(), want.getIn(), 0.005 * want.getIn());
        EXPECT_NEAR(got.getRho(), want.getRho(), 0.005 * want.getRho());
      }
    }
  }
}

// A whole start too short for a result: the log says why.
TEST(RecbatchTest, ANoResultSaysWhy) {
  TempDir dir;
  recgen::RecordParams p;
  p.startFrames = {2000};
  p.channels = std::vector<recgen::ChannelSignal>(1);
  recgen::WriteRecordPair(p, dir / "IN0001");
  const ToolRun r = RecBatch({"--kestrix", (dir / "out.binx").string(), (dir / "IN0001.iab").string(),
                              (dir / "IN0001.vmn").string()});
  const std::string log = FileText(dir / "out.log");
  EXPECT_NE(log.find("\t\tChannel 1\tNo result, the start holds less than the 28.16 s a stack on the "
                     "voltage may need\r\n\tNo result\r\n"),
            std::string::npos)
      << log;
}
