// The batch under a system clock set back during the run (by hand, or by a time service): the
// periodic saves of the Kestrix file go on and the run time stays what it was. The system clock
// is this program's own: clock_gettime is replaced here and shifts CLOCK_REALTIME as armed.

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <sys/syscall.h>
#include <unistd.h>

#include "BatchRun.h"
#include "BatchText.h"
#include "KestrixAddCore.h"
#include "RecordGenerator.h"
#include "TempDir.h"

namespace {

std::atomic<int64_t> g_realtimeShiftS{0};

}  // namespace

extern "C" int clock_gettime(clockid_t clock, struct timespec* time) noexcept {
  const int result = static_cast<int>(::syscall(SYS_clock_gettime, clock, time));
  if (result == 0 && clock == CLOCK_REALTIME) time->tv_sec += g_realtimeShiftS.load();
  return result;
}

namespace {

// Steps the system clock back by `stepS` when the Vmn file line of the second file is logged,
// and keeps the records of the Kestrix file seen at each Vmn file line.
class ClockSteppingSink : public TBatchSink {
 public:
  ClockSteppingSink(std::string kestrix, int64_t stepS) : kestrix_(std::move(kestrix)), stepS_(stepS) {}
  void LogElement(const std::string& text) override {
    if (text.find("FILE Vmn : ") == std::string::npos) return;
    TKestrixSet set;
    set.Open(kestrix_);
    savedAtFileLine.push_back(set.RecordCount());
    if (savedAtFileLine.size() == 2) g_realtimeShiftS -= stepS_;
  }
  void WindowOnlyLine(const std::string&) override {}
  void SetCaption(const std::string& c) override { caption = c; }
  void Notice(const std::string&) override {}
  std::vector<size_t> savedAtFileLine;
  std::string caption;

 private:
  std::string kestrix_;
  int64_t stepS_;
};

}  // namespace

TEST(BatchClock, ASystemClockSetBackKeepsThePeriodicSavesAndTheRunTime) {
  recgen::RecordParams p;
  p.timeBaseMs = 500;
  p.startFrames = {2000};
  p.channels = std::vector<recgen::ChannelSignal>(2);
  p.startTime = platform::EncodeDate(2024, 5, 14) + platform::EncodeTime(9, 30, 0, 0);
  for (const int64_t stepS : {int64_t{3600}, int64_t{86400}}) {
    SCOPED_TRACE(stepS);
    TempDir dir;
    TBatchRunOptions o;
    for (const char* name : {"VP0001", "VP0002", "VP0003", "VP0004"}) {
      recgen::WriteRecordPair(p, dir / name);
      o.VmnList.push_back((dir / (std::string(name) + ".vmn")).string());
    }
    o.KestrixFileName = (dir / "out.binx").string();
    o.LogPath = BatchLogPath(o.KestrixFileName);
    o.SaveIntervalS = 0;  // a save after every file
    ClockSteppingSink sink(o.KestrixFileName, stepS);
    const TBatchRunOutcome out = RunBatch(o, sink);
    g_realtimeShiftS = 0;
    EXPECT_TRUE(out.KestrixFailure.empty()) << out.KestrixFailure;
    // Two channels a file, saved before the next file's line.
    EXPECT_EQ(sink.savedAtFileLine, (std::vector<size_t>{0, 2, 4, 6}));
    EXPECT_EQ(sink.caption.rfind("Batch ended, process time : ", 0), 0u) << sink.caption;
    EXPECT_EQ(sink.caption.find('-'), std::string::npos) << sink.caption;
  }
}
