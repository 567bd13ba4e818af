// The batch run over a recording sink on generated record pairs: the three pairings, periods
// that do not meet, a file that does not open, the test run's findings and a stop.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "ApplicationHooks.h"
#include "BatchRun.h"
#include "BatchText.h"
#include "FileFaults.h"
#include "KestrixAddCore.h"
#include "OldKestrixFile.h"
#include "RawFiles.h"
#include "RecordGenerator.h"
#include "StopSignals.h"
#include "TempDir.h"
#include "ThreadBatch.h"

namespace fs = std::filesystem;

namespace {

// An old Kestrix file of `records` empty records.
class RecordingSink : public TBatchSink {
 public:
  // Each sink call is stored as it arrives, so a test can check both what the run sent and in what
  // order. The log file is compared with `elements` alone, so window-only lines, notices, status
  // lines and captions are kept apart from it.
  std::vector<std::string> elements, windowOnly, notices, statusLines;
  std::string caption;
  std::vector<std::string> fileCaptions;  // of the main window
  int stopAfterElements = -1;  // StopRequested once this many elements were logged
  void LogElement(const std::string& text) override { elements.push_back(text); }
  void WindowOnlyLine(const std::string& text) override { windowOnly.push_back(text); }
  void SetCaption(const std::string& c) override { caption = c; }
  void Notice(const std::string& text) override { notices.push_back(text); }
  void StatusLine(const std::string& text) override { statusLines.push_back(text); }
  void FileCaption(const std::string& c) override { fileCaptions.push_back(c); }
  // A negative `stopAfterElements` (the default -1) never asks for a stop. With 4, this returns
  // true once the fourth element has been logged, and it stays true for every later check.
  bool StopRequested() override {
    return stopAfterElements >= 0 && static_cast<int>(elements.size()) >= stopAfterElements;
  }
  // This joins the elements in the order they were logged. Tests compare it byte for byte with the
  // log file, so it only matches when the file holds those elements and nothing else.
  std::string All() const {
    std::string s;
    for (const std::string& e : elements) s += e;
    return s;
  }
};

// These are the record settings used by most tests: a 500 ms time base, one start of 2000 frames,
// two channels and a fixed morning start time. Pairs made with the same `dayOffset` share their
// period. Pairs made with different offsets lie whole days apart, so their periods never meet.
recgen::RecordParams Params(int dayOffset = 0) {
  recgen::RecordParams p;
  p.timeBaseMs = 500;
  p.startFrames = {2000};
  p.channels = std::vector<recgen::ChannelSignal>(2);
  // The date and time add up to one value counted in days, so `dayOffset` moves the start by whole
  // days.
  p.startTime = platform::EncodeDate(2024, 5, 14 + dayOffset) + platform::EncodeTime(9, 30, 0, 0);
  return p;
}

// base + ".iab" or ".vmn" of a generated pair.
std::string Iab(const TempDir& dir, const std::string& name, const recgen::RecordParams& p) {
  // Both files of the pair are written under `name`, and only the `.iab` path is returned. Calling
  // it again with the same name writes the pair again.
  recgen::WriteRecordPair(p, dir / name);
  return (dir / (name + ".iab")).string();
}
std::string Vmn(const TempDir& dir, const std::string& name, const recgen::RecordParams& p) {
  // This writes the same pair as `Iab` but returns its `.vmn` path. A test can ask for both sides
  // under one name and get the two files of one recording.
  recgen::WriteRecordPair(p, dir / name);
  return (dir / (name + ".vmn")).string();
}

// The next search starts one character past the last hit, so overlapping hits are counted:
// `Count("aaa", "aa")` gives 2.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The clock gives the same reading at the start and end of a run, so the elapsed time is 0. The
// end caption then reads "process time : 0 s " on every run.
int64_t FixedClock() { return 1000; }

}  // namespace

// Two Iab files times three Vmn files make six pairs. IN0002 lies a day after all three Vmn files,
// so its three pairs are listed as mismatched. The three IN0001 pairs are computed, each with two
// channels, which gives 6 Rho lines and 3 "Channel 1" lines.
TEST(BatchRunTest, PairedComputeRunLogsEveryChannelAndListsPairsWhosePeriodsDoNotMeet) {
  TempDir dir;
  TBatchRunOptions o;
  o.IabList = {Iab(dir, "IN0001", Params()), Iab(dir, "IN0002", Params(1))};
  for (const char* v : {"VP0001", "VP0002", "VP0003"}) o.VmnList.push_back(Vmn(dir, v, Params()));
  o.KestrixFileName = (dir / "out.binx").string();
  o.LogPath = BatchLogPath(o.KestrixFileName);
  o.Clock = FixedClock;
  RecordingSink sink;
  const TBatchRunOutcome out = RunBatch(o, sink);

  EXPECT_FALSE(out.Stopped);
  EXPECT_TRUE(out.KestrixWritten);
  EXPECT_FALSE(out.NoKestrixBox);
  EXPECT_TRUE(out.Errors.empty());
  const std::string log = FileText(dir / "out.log");
  // The log file here holds nothing but the logged elements. No `LogHeader` is set, so nothing
  // comes before them.
  EXPECT_EQ(log, sink.All());
  EXPECT_EQ(Count(log, "\tRho(Ohm.m)= "), 6u);
  EXPECT_EQ(Count(log, "\r\n\t\tChannel 1"), 3u);
  EXPECT_EQ(Count(log, "Periodes don't match"), 3u);
  ASSERT_EQ(out.Mismatched.size(), 3u);
  // Mismatched pairs carry the bare file names, not the folders, in the order the pairs were met.
  EXPECT_EQ(out.Mismatched[0], (std::pair<std::string, std::string>{"IN0002.iab", "VP0001.vmn"}));
  EXPECT_NE(log.find(UnprocessedHeading + PairLine("IN0002.iab", "VP0001.vmn")), std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "out.binx"));
  // The separator and the created line go to the window only, never to the log, as the equality
  // with `sink.All()` above also shows.
  EXPECT_EQ(sink.windowOnly, (std::vector<std::string>{SeparatorLine(), KestrixCreatedLine(o.KestrixFileName)}));
  EXPECT_EQ(sink.caption, "Batch ended, process time : 0 s ");
  // The inputs and the output all lie in the temporary folder, and that folder is reported as the
  // working directory.
  EXPECT_EQ(out.WorkingDirectory, dir.path().string());
}

// A record already in memory takes the place of an Iab file list, and it is logged under
// `LoadedIabName`. VP0002 lies two days off, so only the VP0001 pair gives results: one Iab file
// line per pair, and two Rho lines.
TEST(BatchRunTest, LoadedIabRecordIsPairedWithEachVmnFileUnderItsName) {
  TempDir dir;
  auto loaded = std::make_unique<TRecordData>();
  recgen::FillRecordData(Params(), *loaded);
  TBatchRunOptions o;
  o.LoadedIab = loaded.get();
  o.LoadedIabName = "IN0007.iab";
  o.VmnList = {Vmn(dir, "VP0001", Params()), Vmn(dir, "VP0002", Params(2))};
  o.KestrixFileName = (dir / "out.binx").string();
  o.LogPath = (dir / "out.log").string();
  o.Clock = FixedClock;
  RecordingSink sink;
  const TBatchRunOutcome out = RunBatch(o, sink);
  const std::string log = FileText(o.LogPath);
  EXPECT_EQ(Count(log, IabFileLine("IN0007.iab")), 2u);
  EXPECT_EQ(Count(log, "\tRho(Ohm.m)= "), 2u);
  EXPECT_EQ(out.Mismatched, (std::vector<std::pair<std::string, std::string>>{{"IN0007.iab", "VP0002.vmn"}}));
  // The main window names the pair at work, without an empty part for the extra file.
  EXPECT_EQ(sink.fileCaptions, (std::vector<std::string>{"IN0007.iab / VP0001.vmn", "IN0007.iab / VP0002.vmn"}));
}

// A test run computes no Rho. It reports overloads, failed opens and gaps in the file numbers
// instead. The listed files are numbered 1, 4 and 5, so numbers 2 and 3 are reported missing.
TEST(BatchRunTest, TestRunReportsFailedOpensOverloadAndMissingNumbers) {
  TempDir dir;
  recgen::RecordParams loud = Params();
  // Input range 0 with a 6000 mV primary voltage on channel 2 gives an overload on that channel
  // only, so exactly one OVERLOAD line is expected.
  loud.inputRange = 0;
  loud.channels[1].vpMv = 6000;
  TBatchRunOptions o;
  o.Mode = BatchTestRun;
  o.VmnList = {Vmn(dir, "VP0001", Params()), Vmn(dir, "VP0004", loud), (dir / "VP0005.vmn").string()};
  // VP0005.vmn is listed but gone: its open fails.
  o.LogPath = (dir / "test.log").string();
  o.Clock = FixedClock;
  RecordingSink sink;
  const TBatchRunOutcome out = RunBatch(o, sink);
  const std::string log = FileText(o.LogPath);
  EXPECT_EQ(log.find("Rho(Ohm.m)"), std::string::npos);
  EXPECT_EQ(Count(log, " OVERLOAD\r\n"), 1u);
  // The expected text is built with the same helper and the system's reason for a missing path.
  const std::string error = OpenErrorText(o.VmnList[2], "No such file or directory");
  ASSERT_EQ(out.Errors.size(), 1u);
  EXPECT_EQ(out.Errors.begin()->first, error);
  // The Iab name in the pair line is empty, because a test run pairs no Iab file.
  EXPECT_NE(log.find(ErrorsHeading + ErrorLine(error) + ErrorPairLine("", "VP0005.vmn")), std::string::npos);
  const std::string bullet = "\t\xE2\x80\xA2  ";
  EXPECT_NE(log.find("Missing files number vmn :\r\n" + bullet + "2\r\n" + bullet + "3\r\n"), std::string::npos);
  // With no Kestrix file named, the run ends in the window with the log's created line instead of
  // a Kestrix line.
  EXPECT_EQ(sink.windowOnly.back(), LogCreatedLine(o.LogPath));
}

// When the one Iab file fails to open, both of its pairs are filed under that single error. With
// nothing computed, no Kestrix file is made, the no-Kestrix box is asked for, and the window's
// last line says no file was created.
TEST(BatchRunTest, FailedIabOpenPutsAllItsPairsUnderTheError) {
  TempDir dir;
  TBatchRunOptions o;
  o.IabList = {(dir / "IN0001.iab").string()};
  // IN0001.iab is listed but gone.
  o.VmnList = {Vmn(dir, "VP0001", Params()), Vmn(dir, "VP0002", Params())};
  o.KestrixFileName = (dir / "out.binx").string();
  o.LogPath = (dir / "out.log").string();
  RecordingSink sink;
  const TBatchRunOutcome out = RunBatch(o, sink);
  ASSERT_EQ(out.Errors.size(), 1u);
  EXPECT_EQ(out.Errors.begin()->second.size(), 2u);
  EXPECT_FALSE(out.KestrixWritten);
  EXPECT_TRUE(out.NoKestrixBox);
  EXPECT_FALSE(fs::exists(dir / "out.binx"));
  EXPECT_EQ(sink.windowOnly.back(), KestrixNotCreatedLine);
}

// The run does not end on the element that meets the count. Two more elements come, and the last
// is the stop line, which has an empty signal name because no signal caused the stop.
TEST(BatchRunTest, StopEndsTheRunWithoutSummary) {
  TempDir dir;
  TBatchRunOptions o;
  o.VmnList = {Vmn(dir, "VP0001", Params()), Vmn(dir, "VP0002", Params())};
  o.KestrixFileName = (dir / "out.binx").string();
  o.LogPath = (dir / "out.log").string();
  RecordingSink sink;
  sink.stopAfterElements = 4;  // file line, start line, first channel line, its result
  const TBatchRunOutcome out = RunBatch(o, sink);
  EXPECT_TRUE(out.Stopped);
  // A stopped run writes no separator and no created line, and the second file is never opened or
  // named.
  EXPECT_TRUE(sink.windowOnly.empty());
  // The first channel's result, then channel 2's line, then the stop.
  ASSERT_EQ(sink.elements.size(), 6u);
  EXPECT_EQ(sink.elements.back(), StoppedLine(""));
  EXPECT_EQ(FileText(o.LogPath), sink.All());
  EXPECT_EQ(sink.All().find("VP0002"), std::string::npos);
}

// The log's folder does not exist, so the log cannot be opened. One notice says so, `LogFailure`
// carries the reason, and the records are still computed and saved.
TEST(BatchRunTest, LogFileThatDoesNotOpenIsSaidOnceAndTheRunGoesOn) {
  TempDir dir;
  TBatchRunOptions o;
  o.VmnList = {Vmn(dir, "VP0001", Params())};
  o.KestrixFileName = (dir / "out.binx").string();
  o.LogPath = (dir / "missing" / "out.log").string();
  RecordingSink sink;
  const TBatchRunOutcome out = RunBatch(o, sink);
  EXPECT_EQ(sink.notices.size(), 1u);
  EXPECT_NE(out.LogFailure, "");
  EXPECT_TRUE(out.KestrixWritten);
}

TEST(BatchRunTest, ALogWriteThatFailsIsSaidAndItsBlockGoesWithTheNext) {
  // Each block of the log is flushed once: the header (1), each Vmn file (2, 3); the end of the
  // run tries once more what is still to be written.
  for (const int failingFlush : {1, 2, 3}) {
    // The trace labels a failure with the flush number that failed, since each pass runs the same
    // checks.
    SCOPED_TRACE(failingFlush);
    TempDir dir;
    TBatchRunOptions o;
    o.VmnList = {Vmn(dir, "VP0001", Params()), Vmn(dir, "VP0002", Params())};
    o.KestrixFileName = (dir / "out.binx").string();
    o.LogPath = BatchLogPath(o.KestrixFileName);
    // The header is written at the top of the file but is not an element, so the file is expected
    // to be this header followed by `sink.All()`.
    o.LogHeader = "\r\n\r\n---- header ----\r\n";
    o.Clock = FixedClock;
    RecordingSink sink;
    TBatchRunOutcome out;
    {
      // The faults only hold inside this scope, so reading the log file back below uses normal
      // I/O.
      filefaults::ScopedFileFaults faults;
      filefaults::FailFlush(failingFlush, EIO);
      out = RunBatch(o, sink);
    }
    // Whichever flush fails, there is exactly one notice, and it carries the log path and the
    // system text for `EIO`.
    EXPECT_EQ(sink.notices, (std::vector<std::string>{BatchLogNotWrittenText(o.LogPath, std::strerror(EIO))}));
    // Nothing is lost: the block whose flush failed is written with a later one, so the file still
    // ends up whole. `LogFailure` stays empty because the log did get written.
    EXPECT_EQ(FileText(o.LogPath), o.LogHeader + sink.All());
    EXPECT_EQ(out.LogFailure, "");
  }
}

TEST(BatchRunTest, AKestrixFileAddedToWithoutALockIsSaidOnceInTheLogAndTheStatusLine) {
  // Both `AppendEach` settings are run with locking made to fail with `ENOLCK`. Each time, the
  // missing lock is said in one status line, and that same text appears once in the log.
  for (const bool each : {false, true}) {
    SCOPED_TRACE(each);
    TempDir dir;
    TBatchRunOptions o;
    o.VmnList = {Vmn(dir, "VP0001", Params()), Vmn(dir, "VP0002", Params())};
    o.KestrixFileName = (dir / "share.binx").string();
    o.LogPath = BatchLogPath(o.KestrixFileName);
    o.AppendEach = each;
    o.SaveIntervalS = 0;
    RecordingSink sink;
    TBatchRunOutcome out;
    {
      filefaults::ScopedFileFaults faults;
      filefaults::FailLocks(ENOLCK);
      out = RunBatch(o, sink);
    }
    ASSERT_EQ(sink.statusLines.size(), 1u);
    EXPECT_NE(sink.statusLines[0].find("keeps no locks (" + std::string(std::strerror(ENOLCK)) + ")"),
              std::string::npos)
        << sink.statusLines[0];
    EXPECT_EQ(Count(FileText(o.LogPath), sink.statusLines[0]), 1u);
    EXPECT_TRUE(out.KestrixFailure.empty());
    TKestrixSet set;
    set.Open(o.KestrixFileName);
    // Two Vmn files of two channels each give four records. All of them are in the file even
    // though no lock was held.
    EXPECT_EQ(set.RecordCount(), 4u);
  }
}

// Two Iab files and six Vmn files are run once with one worker and once with four. The log texts
// and the Kestrix file bytes must come out equal. IN0002 lies a day off and VP0009 does not exist,
// so only IN0001 with the five present files gives results: 5 × 2 = 10 Rho lines.
TEST(BatchRunTest, FourWorkersGiveTheLogAndKestrixFileOfOne) {
  TempDir dir;
  std::vector<std::string> iab = {Iab(dir, "IN0001", Params()), Iab(dir, "IN0002", Params(1))};
  std::vector<std::string> vmn;
  for (const char* v : {"VP0001", "VP0002", "VP0003", "VP0004", "VP0005"}) vmn.push_back(Vmn(dir, v, Params()));
  vmn.push_back((dir / "VP0009.vmn").string());  // gone
  std::string logs[2];
  std::vector<uint8_t> binx[2];
  for (int run = 0; run < 2; ++run) {
    TBatchRunOptions o;
    o.IabList = iab;
    o.VmnList = vmn;
    o.Jobs = run ? 4 : 1;
    // Each run writes its own Kestrix file and log, so the second run starts from an empty file
    // instead of adding to the first.
    o.KestrixFileName = (dir / ("out" + std::to_string(run) + ".binx")).string();
    o.LogPath = BatchLogPath(o.KestrixFileName);
    o.Clock = FixedClock;
    RecordingSink sink;
    RunBatch(o, sink);
    logs[run] = FileText(o.LogPath);
    binx[run] = FileBytes(o.KestrixFileName);
  }
  EXPECT_EQ(Count(logs[0], "\tRho(Ohm.m)= "), 10u);
  EXPECT_EQ(logs[1], logs[0]);
  EXPECT_FALSE(binx[0].empty());
  EXPECT_EQ(binx[1], binx[0]);

  // A stop with four workers ends at the same element.
  TBatchRunOptions o;
  o.VmnList = vmn;
  o.Jobs = 4;
  o.KestrixFileName = (dir / "stop.binx").string();
  o.LogPath = (dir / "stop.log").string();
  RecordingSink sink;
  // With four workers and a stop after 9 elements, ten elements are logged, and the log file still
  // matches them exactly.
  sink.stopAfterElements = 9;
  EXPECT_TRUE(RunBatch(o, sink).Stopped);
  EXPECT_EQ(sink.elements.size(), 10u);
  EXPECT_EQ(FileText(o.LogPath), sink.All());
}

// A raw Vmn file is read like a `.vmn` one. Its two starts (2000 and 1500 frames) on two channels
// give four Rho lines, with no start computed twice or left without a result.
TEST(BatchRunTest, RawFilesAreReadAndEveryStartComputedOnce) {
  TempDir dir;
  recgen::RecordParams p = Params();
  p.startFrames = {2000, 1500};
  auto records = std::make_unique<TRecordData>();
  recgen::FillRecordData(p, *records);
  // The raw file is written from record data filled in memory, so no generated pair is needed.
  ASSERT_TRUE(WriteRawFile(*records, RecordSide::Vmn, dir / "VP0001.vrw").ok);
  TBatchRunOptions o;  // the Vmn file alone: no period test
  o.VmnList = {(dir / "VP0001.vrw").string()};
  o.KestrixFileName = (dir / "out.binx").string();
  o.LogPath = BatchLogPath(o.KestrixFileName);
  o.Clock = FixedClock;
  RecordingSink sink;
  const TBatchRunOutcome out = RunBatch(o, sink);
  EXPECT_TRUE(out.Errors.empty());
  // Two starts of two channels: four results, each once.
  const std::string log = FileText(dir / "out.log");
  EXPECT_EQ(Count(log, "\tRho(Ohm.m)= "), 4u);
  EXPECT_EQ(Count(log, "No result"), 0u);
}

TEST(BatchRunTest, LaterStartsOfAMultiStartPairAreComputedAgainstTheirOwnIabStart) {
  // Starts 10 s apart: Vmn start 1 lies after Iab start 0 ends, inside Iab start 1.
  TempDir dir;
  recgen::RecordParams p = Params();
  p.startFrames = {2000, 1500};
  TBatchRunOptions o;
  o.IabList = {Iab(dir, "IN0001", p)};
  // The Vmn side comes from a pair written under the same name with the same settings, so its two
  // starts line up with the Iab file's two starts. Both starts are computed, with none marked as
  // mismatched.
  o.VmnList = {Vmn(dir, "IN0001", p)};
  o.KestrixFileName = (dir / "out.binx").string();
  o.LogPath = BatchLogPath(o.KestrixFileName);
  o.Clock = FixedClock;
  RecordingSink sink;
  const TBatchRunOutcome out = RunBatch(o, sink);
  EXPECT_TRUE(out.Mismatched.empty());
  EXPECT_EQ(Count(FileText(o.LogPath), "\tRho(Ohm.m)= "), 4u);
}

// The Iab record covers only the second Vmn start. So one start is mismatched and two Rho lines
// come from the other. The start line written after the mismatch block must sit on its own line,
// with channel 1 following it directly.
TEST(BatchRunTest, AStartComputedAfterAMismatchBlockHasItsStartLine) {
  // The Iab record covers only Vmn start 1: start 0 ends before it begins.
  TempDir dir;
  recgen::RecordParams vmn = Params();
  vmn.startFrames = {2000, 1500};
  recgen::RecordParams iab = Params();
  // Times are counted in days, so 30 seconds is added as 30 / 86400 of a day.
  iab.startTime = vmn.startTime + (20 + 10) / 86400.0;
  iab.startFrames = {1500};
  TBatchRunOptions o;
  o.IabList = {Iab(dir, "IN0001", iab)};
  o.VmnList = {Vmn(dir, "VP0001", vmn)};
  o.KestrixFileName = (dir / "out.binx").string();
  o.LogPath = BatchLogPath(o.KestrixFileName);
  o.Clock = FixedClock;
  RecordingSink sink;
  const TBatchRunOutcome out = RunBatch(o, sink);
  ASSERT_EQ(out.Mismatched.size(), 1u);
  const std::string log = FileText(o.LogPath);
  const size_t block = log.find("Periodes don't match");
  ASSERT_NE(block, std::string::npos);
  // The block's "Vmn end" line, then the start line of start 1, then its first channel.
  const size_t end = log.find("Vmn end : ", block);
  const size_t start = log.find("\r\n\tStart ", block);
  ASSERT_NE(start, std::string::npos);
  // The first line break after the block's "Vmn end" line is where the start line begins, so
  // nothing comes between them.
  EXPECT_EQ(log.find("\r\n", end), start);
  // "Channel 1" begins right after the start line's own line break. A start line written after a
  // mismatch block therefore ends with "\r\n", as `StartLine(..., false)` does.
  EXPECT_EQ(log.find("\t\tChannel 1", block), log.find("\r\n", start + 2) + 2);
  EXPECT_EQ(Count(log, "\tRho(Ohm.m)= "), 2u);
}

// A channel without a usable result adds no record. A zero primary voltage on channel 2 leaves
// channel 1's result and one no-result line. Programmable windows made for a 2-s record do not fit
// this 500 ms record, so both channels get no result, and a single line names the time base.
TEST(BatchRunTest, ChannelsWithoutAUsableResultAddNothing) {
  struct Case {
    const char* what;
    float vp2;               // channel 2's primary voltage
    bool programmable2s;     // windows of a 2-s record on this 500-ms one
    size_t results, noResults, windowLines;
  } cases[] = {
      {"Vp 0 on channel 2", 0.0f, false, 1, 1, 0},
      {"windows that do not fit", 100.0f, true, 0, 2, 1},
  };
  for (const Case& c : cases) {
    TempDir dir;
    recgen::RecordParams p = Params();
    p.channels[1].vpMv = c.vp2;
    TBatchRunOptions o;
    o.IabList = {Iab(dir, "IN0001", p)};
    o.VmnList = {Vmn(dir, "IN0001", p)};
    if (c.programmable2s) {
      o.Compute.IpMode = IpModeProgrammable;
      o.Compute.Timing = IpTimingPresets[2][0];
    }
    o.KestrixFileName = (dir / "out.binx").string();
    o.LogPath = BatchLogPath(o.KestrixFileName);
    o.Clock = FixedClock;
    RecordingSink sink;
    const TBatchRunOutcome out = RunBatch(o, sink);
    const std::string log = FileText(o.LogPath);
    EXPECT_EQ(Count(log, "\tRho(Ohm.m)= "), c.results) << c.what;
    EXPECT_EQ(Count(log, NoResultLine), c.noResults) << c.what;
    EXPECT_EQ(Count(log, "Chargeability windows do not fit the time base of 500 ms"), c.windowLines) << c.what;
    // A Kestrix file is written only when at least one result came out, and it then holds exactly
    // that many records.
    EXPECT_EQ(out.KestrixWritten, c.results > 0) << c.what;
    if (c.results > 0) {
      TKestrixSet set;
      set.Open(o.KestrixFileName);
      EXPECT_EQ(set.RecordCount(), c.results) << c.what;
    }
  }
}

// Both files throw from the same cause with two workers. The exception is caught for each file, so
// the run goes on to VP0002. Both pairs end up under one error text, listed in file order, and no
// Kestrix file is made.
TEST(BatchRunTest, AnExceptionOutOfOnePairIsThatFilesErrorAndTheRunGoesOn) {
  TempDir dir;
  TBatchRunOptions o;
  o.VmnList = {Vmn(dir, "VP0001", Params()), Vmn(dir, "VP0002", Params())};
  o.TimeOffset = std::numeric_limits<double>::quiet_NaN();  // the sample fill throws
  o.Jobs = 2;
  o.KestrixFileName = (dir / "out.binx").string();
  o.LogPath = BatchLogPath(o.KestrixFileName);
  o.Clock = FixedClock;
  RecordingSink sink;
  const TBatchRunOutcome out = RunBatch(o, sink);
  ASSERT_EQ(out.Errors.size(), 1u);
  EXPECT_EQ(out.Errors.begin()->second.size(), 2u);
  const std::string log = FileText(o.LogPath);
  EXPECT_NE(log.find("VP0002.vmn"), std::string::npos);
  EXPECT_NE(log.find(ErrorsHeading + ErrorLine(out.Errors.begin()->first) + ErrorPairLine("", "VP0001.vmn") +
                     ErrorPairLine("", "VP0002.vmn")),
            std::string::npos);
  EXPECT_EQ(sink.windowOnly.back(), KestrixNotCreatedLine);
}

// An old Kestrix file of 64,001 records is loaded as 64,000 with a warning. That warning goes into
// the log rather than a message box. The cut is the run's one error, it is also the Kestrix
// failure, and no `.binx` file is written next to the old one.
TEST(BatchRunTest, AnOldKestrixFileCutShortIsTheRunsErrorAndNoBox) {
  // 64,001 old records: the reader keeps 64,000 and warns; saving would lose the last one.
  TempDir dir;
  WriteOldKestrixFile(dir / "big.bin", 64001);
  std::vector<std::string> boxes;
  const library::WarningHook previous =
      library::SetWarningHook([&](const std::string& text, const std::string&) { boxes.push_back(text); });
  TBatchRunOptions o;
  o.VmnList = {Vmn(dir, "VP0001", Params())};
  o.KestrixFileName = (dir / "big.bin").string();
  o.LogPath = BatchLogPath(o.KestrixFileName);
  o.Clock = FixedClock;
  RecordingSink sink;
  const TBatchRunOutcome out = RunBatch(o, sink);
  // The earlier hook is put back right after the run, before any `ASSERT` below can return early
  // and leave the capturing hook behind for later tests.
  library::SetWarningHook(previous);
  EXPECT_TRUE(boxes.empty());
  const std::string log = FileText(o.LogPath);
  EXPECT_NE(log.find("WARNING : 64000 data points max kept"), std::string::npos);
  ASSERT_EQ(out.Errors.size(), 1u);
  EXPECT_NE(out.Errors.begin()->first.find("64000 records"), std::string::npos);
  EXPECT_NE(log.find(ErrorsHeading + ErrorLine(out.Errors.begin()->first)), std::string::npos);
  EXPECT_EQ(out.KestrixFailure, out.Errors.begin()->first);
  EXPECT_FALSE(fs::exists(dir / "big.binx"));
}

// An output name without a Kestrix extension is written with `.binx` in its place, and the created
// line names the file actually written.
TEST(BatchRunTest, KestrixCreatedLineNamesTheFileWritten) {
  TempDir dir;
  TBatchRunOptions o;
  o.VmnList = {Vmn(dir, "VP0001", Params())};
  o.KestrixFileName = (dir / "x.txt").string();
  o.LogPath = (dir / "x.log").string();
  RecordingSink sink;
  RunBatch(o, sink);
  EXPECT_TRUE(fs::exists(dir / "x.binx"));
  EXPECT_EQ(sink.windowOnly.back(), KestrixCreatedLine((dir / "x.binx").string()));
}

// The record files of a run that do not open: the log and the summary say why, so that a missing,
// a damaged and a non-file input are told apart in an unattended run's log.
TEST(BatchRunTest, AFileThatDoesNotOpenIsLoggedWithTheReason) {
  TempDir dir;
  // A record cut short inside its first block.
  std::ofstream(dir / "VP0002.vmn", std::ios::binary) << FileText(Vmn(dir, "whole", Params())).substr(0, 777);
  // A folder carrying a record file's name is the third case, a path that exists but is no file.
  fs::create_directory(dir / "VP0003.vmn");
  struct Case {
    const char* name;
    const char* reason;  // a part of the reason
  };
  const Case cases[] = {
      {"VP0001.vmn", "No such file or directory"},
      {"VP0002.vmn", "ends inside a frame"},
      {"VP0003.vmn", "a folder"},
  };
  TBatchRunOptions o;
  for (const Case& c : cases) o.VmnList.push_back((dir / c.name).string());
  o.KestrixFileName = (dir / "out.binx").string();
  o.LogPath = BatchLogPath(o.KestrixFileName);
  RecordingSink sink;
  const TBatchRunOutcome out = RunBatch(o, sink);
  const std::string log = FileText(o.LogPath);
  // All three files fail on their own, so there are three separate error texts. The log is printed
  // on failure to show what was written instead.
  ASSERT_EQ(out.Errors.size(), 3u) << log;
  for (const Case& c : cases) {
    // With one argument the helper gives the error's prefix alone, and the reason follows after "
    // : ".
    const std::string prefix = OpenErrorText((dir / c.name).string()) + " : ";
    const auto error = std::find_if(out.Errors.begin(), out.Errors.end(),
                                    [&](const auto& e) { return e.first.rfind(prefix, 0) == 0; });
    ASSERT_NE(error, out.Errors.end()) << c.name;
    EXPECT_GT(error->first.size(), prefix.size()) << c.name;
    EXPECT_NE(error->first.find(c.reason), std::string::npos) << error->first;
    // Each error is one line of text, so it fits between the tab and the line break of its log
    // line.
    EXPECT_EQ(error->first.find('\n'), std::string::npos) << error->first;
    EXPECT_NE(log.find("\r\n\t" + error->first + "\r\n"), std::string::npos) << c.name;
  }
  // The box text is built from the first entry in `Errors`.
  EXPECT_EQ(out.NoKestrixText, NoKestrixBoxTextFor(out.Errors.begin()->first));
}

// An old file at its 64,000-record limit takes no more: each channel's line says so instead of
// a Rho, and the box names that reason, not periods that a Vmn-only run never compared.
TEST(BatchRunTest, ARecordTheKestrixFileRefusesHasAnErrorLineAndNoRho) {
  // An old file already holding 64,000 records refuses the new ones. Each of the two channels gets
  // the refusal in place of a Rho, the run has that one error, and nothing is written.
  TempDir dir;
  WriteOldKestrixFile(dir / "full.bin", 64000);
  TBatchRunOptions o;
  o.VmnList = {Vmn(dir, "VP0001", Params())};
  o.KestrixFileName = (dir / "full.bin").string();
  o.LogPath = BatchLogPath(o.KestrixFileName);
  o.Clock = FixedClock;
  RecordingSink sink;
  const TBatchRunOutcome out = RunBatch(o, sink);
  const std::string log = FileText(o.LogPath);
  ASSERT_EQ(out.Errors.size(), 1u);
  const std::string refused = out.Errors.begin()->first;
  EXPECT_NE(refused.find("64000"), std::string::npos) << refused;
  EXPECT_EQ(log.find("Rho(Ohm.m)"), std::string::npos) << log;
  // Channel 1's line comes after a line break and channel 2's follows on directly, so each is
  // counted with its own prefix.
  EXPECT_EQ(Count(log, "\r\n\t\tChannel 1" + KestrixErrorLine(refused)), 1u) << log;
  EXPECT_EQ(Count(log, "\t\tChannel 2" + KestrixErrorLine(refused)), 1u) << log;
  EXPECT_FALSE(out.KestrixWritten);
  EXPECT_TRUE(out.NoKestrixBox);
  EXPECT_EQ(out.NoKestrixText, NoKestrixBoxTextFor(refused));
}

// The folder of a new Kestrix file not flushed after its first save's rename: the records are in
// the file, the run says the disk did not confirm them, and the later saves add each once.
TEST(BatchRunTest, AFolderFlushThatFailsAfterTheRenameKeepsEachRecordOnce) {
  // The second sync fails, which is the new file's folder after the rename. The failure text says
  // the records are in the file but not confirmed, yet the file counts as written. Later saves
  // must not add those records again: three files of two channels give exactly 6.
  TempDir dir;
  TBatchRunOptions o;
  for (const char* v : {"VP0001", "VP0002", "VP0003"}) o.VmnList.push_back(Vmn(dir, v, Params()));
  o.KestrixFileName = (dir / "stick.binx").string();
  o.LogPath = BatchLogPath(o.KestrixFileName);
  o.SaveIntervalS = 0;
  RecordingSink sink;
  TBatchRunOutcome out;
  {
    filefaults::ScopedFileFaults faults;
    filefaults::FailFsync(2, EIO);  // the temporary file's flush, then its folder's
    out = RunBatch(o, sink);
  }
  EXPECT_NE(out.KestrixFailure.find("(the new records are in the file, but the disk did not confirm them)"),
            std::string::npos)
      << out.KestrixFailure;
  EXPECT_TRUE(out.KestrixWritten);
  EXPECT_FALSE(out.NoKestrixBox);
  EXPECT_TRUE(out.Errors.empty());
  TKestrixSet set;
  set.Open(o.KestrixFileName);
  EXPECT_EQ(set.RecordCount(), 6u);
}

// Two batches onto one Kestrix file at once, without and with an Iab file: each file's lines
// stand whole under its own file line in the log they share (and under its own Iab file's line),
// and the file holds every record of both.
TEST(BatchRunTest, TwoRunsOntoOneFileKeepEachFilesBlockWhole) {
  // Run a has two channels and run b has three, with 12 Vmn files each in its own folder. Their
  // blocks are told apart in the shared log by the path that follows "FILE Vmn : ".
  TempDir dir;
  fs::create_directory(dir / "a");
  fs::create_directory(dir / "b");
  recgen::RecordParams a = Params(), b = Params();
  b.channels = std::vector<recgen::ChannelSignal>(3);
  for (recgen::ChannelSignal& c : b.channels) c.vpMv = 200;
  std::vector<std::string> vmn[2];
  // The Vmn file names are VP0001 to VP0012 in folder a for run 0 and in folder b for run 1.
  for (int r = 0; r < 2; ++r)
    for (int v = 1; v <= 12; ++v) {
      char name[16];
      std::snprintf(name, sizeof name, "VP%04d", v);
      vmn[r].push_back(Vmn(dir, std::string(r ? "b/" : "a/") + name, r ? b : a));
    }
  // The Rho lines of each run's channels, from one file of each.
  std::vector<std::string> rho[2];
  // A run of one file from each set gives the Rho lines every file of that set must produce. All
  // files of a set share their settings, so those lines are equal across the set.
  for (int r = 0; r < 2; ++r) {
    TBatchRunOptions one;
    one.VmnList = {vmn[r][0]};
    one.KestrixFileName = (dir / ("one" + std::to_string(r) + ".binx")).string();
    one.LogPath = BatchLogPath(one.KestrixFileName);
    RecordingSink sink;
    RunBatch(one, sink);
    for (const std::string& e : sink.elements)
      if (e.find("Rho(Ohm.m)") != std::string::npos) rho[r].push_back(e);
  }
  ASSERT_EQ(rho[0].size(), 2u);
  ASSERT_EQ(rho[1].size(), 3u);
  for (const bool paired : {false, true}) {
    TBatchRunOptions runs[2];
    for (int r = 0; r < 2; ++r) {
      runs[r].VmnList = vmn[r];
      if (paired) runs[r].IabList = {Iab(dir, std::string(r ? "b/" : "a/") + "IN0001", r ? b : a)};
      runs[r].KestrixFileName = (dir / (paired ? "paired.binx" : "shared.binx")).string();
      runs[r].LogPath = BatchLogPath(runs[r].KestrixFileName);
      runs[r].SaveIntervalS = 0;
    }
    {
      RecordingSink sinks[2];
      // The second run starts on its own thread while this one runs the first. The join sits
      // inside the block so that both sinks outlive the thread.
      std::thread other([&] { RunBatch(runs[1], sinks[1]); });
      RunBatch(runs[0], sinks[0]);
      other.join();
    }
    const std::string log = FileText(runs[0].LogPath);
    size_t blocks = 0;
    // A block runs from one "FILE Vmn : " to the next one, or to the end of the log. `blocks`
    // counts them and `at` moves on at the end of the loop body.
    for (size_t at = log.find("FILE Vmn : "); at != std::string::npos; ++blocks) {
      const size_t next = log.find("FILE Vmn : ", at + 1);
      const std::string block = log.substr(at, next == std::string::npos ? std::string::npos : next - at);
      // "FILE Vmn : " is 11 characters long, so a block belongs to run b only when folder b's path
      // starts right after it.
      const int r = block.find((dir / "b").string()) == 11 ? 1 : 0;
      std::vector<std::string> got;
      for (size_t line = block.find("\tRho(Ohm.m)"); line != std::string::npos;
           line = block.find("\tRho(Ohm.m)", line + 1))
        got.push_back(block.substr(line, block.find("\r\n", line) + 2 - line));
      EXPECT_EQ(got, rho[r]) << paired << block;
      if (paired) {
        // In the paired pass, the nearest Iab file line before the block must name the same run's
        // folder. That keeps each block under its own Iab line even with the two runs sharing the
        // log.
        const size_t iab = log.rfind("FILE Iab : ", at);
        ASSERT_NE(iab, std::string::npos);
        EXPECT_EQ(log.compare(iab + 11, (dir / (r ? "b" : "a")).string().size(), (dir / (r ? "b" : "a")).string()), 0)
            << log.substr(iab, at - iab) << block;
      }
      at = next;
    }
    // 12 files per run times two runs give 24 blocks, and the records come to 12 × 2 + 12 × 3 =
    // 60.
    EXPECT_EQ(blocks, 24u);
    TKestrixSet set;
    set.Open(runs[0].KestrixFileName);
    EXPECT_EQ(set.RecordCount(), 12u * 2 + 12u * 3);
  }
}

// A logout during a run in the window (SIGTERM reaching the program while its batch thread runs)
// stops the run as the log window's close would, and the log names the signal.
TEST(BatchRunTest, ASigtermDuringTheBatchThreadIsAStop) {
  TempDir dir;
  TBatchRunOptions o;
  o.VmnList = {Vmn(dir, "VP0001", Params()), Vmn(dir, "VP0002", Params())};
  o.KestrixFileName = (dir / "out.binx").string();
  o.LogPath = BatchLogPath(o.KestrixFileName);
  // The sink raises SIGTERM once, on the first Rho element, so the signal arrives in the middle of
  // the first file.
  struct SignallingSink : RecordingSink {
    void LogElement(const std::string& text) override {
      RecordingSink::LogElement(text);
      if (text.find("Rho(Ohm.m)") != std::string::npos && !raised) {
        raised = true;
        std::raise(SIGTERM);
      }
    }
    bool raised = false;
  } sink;
  TBatchRunOutcome out;
  {
    // The signal handling is in place only while `stopSignals` lives. `Received` is checked inside
    // that scope, after the batch thread has finished.
    TStopSignals stopSignals;
    TThreadBatch thread(o, sink, false);
    thread.WaitFor();
    out = thread.Outcome;
    EXPECT_EQ(TStopSignals::Received(), SIGTERM);
  }
  EXPECT_TRUE(out.Stopped);
  const std::string log = FileText(o.LogPath);
  EXPECT_EQ(log, sink.All());
  EXPECT_EQ(log.find("VP0002"), std::string::npos);
  EXPECT_NE(log.find(StoppedLine("SIGTERM")), std::string::npos);
  TKestrixSet set;
  set.Open(o.KestrixFileName);
  // The records in the file are exactly those whose Rho reached the log before the stop, so a
  // result already logged is also kept in the file.
  EXPECT_EQ(set.RecordCount(), Count(log, "Rho(Ohm.m)"));
}
