// How soon a batch answers its window: one 12-hour, 10-channel Iab record paired with three
// 12-hour, 10-channel Vmn records, computed on 4 workers, stopped 3 s into the computation. Prints
// the longest time the window went without being served before and after the stop, and the time
// from the stop request to the run seeing it (goal: each within 0.5 s), and to the run's end
// (the workers end the step they are in: an open of a 12-hour file or a channel).

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "BatchRun.h"
#include "BenchSupport.h"
#include "TwelveHours.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Files {
  BenchFolder folder;
  std::string iab;
  std::vector<std::string> vmn;
  bool ok = false;
  Files() {
    const fs::path base = folder.path() / "IN0001";
    ok = MadeInChild([&] {
      recgen::WriteRecordPair(TwelveHourParams(), base);
      return true;
    });
    iab = base.string() + ".iab";
    // The same recording under three names: three pairs as heavy as one another.
    for (int i = 0; i < 3; ++i) {
      const fs::path v = folder.path() / ("VP000" + std::to_string(i + 1) + ".vmn");
      std::error_code ec;
      fs::create_hard_link(base.string() + ".vmn", v, ec);
      if (ec) ok = false;
      vmn.push_back(v.string());
    }
  }
};

// The window as the run serves it: the gaps between its turns, and the stop request.
class TimingSink : public TBatchSink {
 public:
  explicit TimingSink(Clock::time_point stopAt) : stopAt_(stopAt), last_(Clock::now()) {}
  void LogElement(const std::string&) override { Served(); }
  void WindowOnlyLine(const std::string&) override {}
  void SetCaption(const std::string&) override { Served(); }
  void Notice(const std::string&) override {}
  void ProcessMessages() override { Served(); }
  bool StopRequested() override {
    const Clock::time_point now = Clock::now();
    if (now < stopAt_) return false;
    if (!seen_) {
      seen_ = true;
      seenAt_ = now;
    }
    return true;
  }
  double LongestGapS() const { return longest_; }
  double LongestGapAfterS() const { return longestAfter_; }
  double SeenAfterS() const { return seen_ ? std::chrono::duration<double>(seenAt_ - stopAt_).count() : -1; }

 private:
  void Served() {
    const Clock::time_point now = Clock::now();
    double& longest = now < stopAt_ ? longest_ : longestAfter_;
    longest = std::max(longest, std::chrono::duration<double>(now - last_).count());
    last_ = now;
  }
  Clock::time_point stopAt_, last_, seenAt_;
  bool seen_ = false;
  double longest_ = 0, longestAfter_ = 0;
};

double g_gap = -1, g_gapAfter = -1, g_seen = -1, g_ended = -1;

void BM_StopTwelveHourPairs(benchmark::State& state) {
  static Files files;
  if (!files.ok) {
    state.SkipWithError("the records could not be made");
    return;
  }
  TBatchRunOptions o;
  o.IabList = {files.iab};
  o.VmnList = files.vmn;
  o.Jobs = 4;
  o.KestrixFileName = (files.folder.path() / "out.binx").string();
  o.LogPath = (files.folder.path() / "out.log").string();
  for (auto _ : state) {
    const Clock::time_point stopAt = Clock::now() + std::chrono::seconds(static_cast<int>(state.range(0)));
    TimingSink sink(stopAt);
    RunBatch(o, sink);
    g_gap = sink.LongestGapS();
    g_gapAfter = sink.LongestGapAfterS();
    g_seen = sink.SeenAfterS();
    g_ended = std::chrono::duration<double>(Clock::now() - stopAt).count();
  }
}

}  // namespace

BENCHMARK(BM_StopTwelveHourPairs)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TimesReporter reporter([](const TimesReporter&) {
    std::printf("\nwindow unserved at most %.3f s before the stop, %.3f s after it (goal <= 0.5 s)\n", g_gap,
                g_gapAfter);
    std::printf("stop seen %.3f s after the request (goal <= 0.5 s), run ended %.3f s after it (workers end their current step)\n",
                g_seen, g_ended);
    std::printf("peak memory %.0f MiB\n", PeakMiB());
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
