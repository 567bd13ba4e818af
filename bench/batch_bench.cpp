// The batch run over generated pairs (one Iab record with 10, 50 or 200 Vmn files of one 60 s
// start and 4 channels): time per pair of the compute run, next to the same pairs read and
// computed alone and to the run that adds each record by a whole add (--append-each),
// and 4 workers against 1 at 200. Goals: per pair at 200 within 1.2x of 10; the batch within 1.3x
// of the pairs computed alone; 4 workers at least 2.5x faster.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BatchRun.h"
#include "BenchSupport.h"
#include "BlockFile.h"
#include "Compute.h"
#include "RecordGenerator.h"
#include "Result.h"
#include "SampleFill.h"

namespace fs = std::filesystem;

namespace {

struct Pairs {
  BenchFolder folder;
  fs::path dir = folder.path();
  std::string iab;
  std::vector<std::string> vmn;
  Pairs() {
    recgen::RecordParams p;
    p.startFrames = {6000};
    p.channels = std::vector<recgen::ChannelSignal>(4);
    p.channels[0].noiseMv = 1;
    auto records = std::make_unique<TRecordData>();
    for (int i = 0; i < 200; ++i) {
      p.seed = static_cast<uint32_t>(i + 1);
      char name[32];
      std::snprintf(name, sizeof name, "VP%04d", i + 1);
      recgen::WriteRecordPair(p, dir / name, *records);
      vmn.push_back((dir / (std::string(name) + ".vmn")).string());
      if (i == 0) iab = (dir / (std::string(name) + ".iab")).string();
    }
  }
};

Pairs& Files() {
  static Pairs pairs;
  return pairs;
}

class NullSink : public TBatchSink {
 public:
  void LogElement(const std::string&) override {}
  void WindowOnlyLine(const std::string&) override {}
  void SetCaption(const std::string&) override {}
  void Notice(const std::string&) override {}
  bool StopRequested() override { return false; }
};

void RunCompute(benchmark::State& state, bool appendEach, int jobs) {
  Pairs& f = Files();
  const size_t n = static_cast<size_t>(state.range(0));
  TBatchRunOptions o;
  o.IabList = {f.iab};
  o.VmnList.assign(f.vmn.begin(), f.vmn.begin() + static_cast<std::ptrdiff_t>(n));
  o.KestrixFileName = (f.dir / "out.binx").string();
  o.LogPath = (f.dir / "out.log").string();
  o.AppendEach = appendEach;
  o.Jobs = jobs;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(o.KestrixFileName);
    fs::remove(o.LogPath);
    state.ResumeTiming();
    NullSink sink;
    benchmark::DoNotOptimize(RunBatch(o, sink));
  }
  state.counters["s/pair"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                                            benchmark::Counter::kInvert);
}

void BM_BatchCompute(benchmark::State& state) { RunCompute(state, false, 1); }
void BM_BatchAppendEach(benchmark::State& state) { RunCompute(state, true, 1); }
void BM_BatchFourWorkers(benchmark::State& state) { RunCompute(state, false, 4); }

// The same pairs, each read and computed alone (no log, no Kestrix file).
void BM_PairsAlone(benchmark::State& state) {
  Pairs& f = Files();
  const size_t n = static_cast<size_t>(state.range(0));
  auto records = std::make_unique<TRecordData>();
  auto buffers = std::make_unique<TSampleBuffers>();
  for (auto _ : state) {
    for (size_t i = 0; i < n; ++i) {
      TResultList results;
      ReadBlockFile(f.iab, *records, RecordSide::Iab);
      ReadBlockFile(f.vmn[i], *records, RecordSide::Vmn);
      for (int32_t c = 0; c < 4; ++c) {
        const TFillOutcome filled = FillSamples(*records, c, 0, {}, *buffers);
        TComputeRequest rq;
        rq.Channel = c;
        rq.Start = 0;
        rq.Last = filled.VoltageCount;
        benchmark::DoNotOptimize(ComputeStartChannel(*records, results, {}, rq, *buffers));
      }
    }
  }
  state.counters["s/pair"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                                            benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_PairsAlone)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BatchCompute)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BatchAppendEach)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BatchFourWorkers)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Files();
  TimesReporter reporter([](const TimesReporter& r) {
    const auto perPair = [&](const char* f, int n) { return r.Seconds(f, std::to_string(n)) / n; };
    const double batch10 = perPair("BM_BatchCompute", 10), batch200 = perPair("BM_BatchCompute", 200);
    const double alone200 = perPair("BM_PairsAlone", 200), each200 = perPair("BM_BatchAppendEach", 200);
    std::printf("\nper pair: batch %.1f ms at 10, %.1f ms at 200 (%.2fx, goal <= 1.2x)\n", batch10 * 1e3,
                batch200 * 1e3, batch10 > 0 ? batch200 / batch10 : 0);
    std::printf("at 200: batch %.1f ms, alone %.1f ms (%.2fx, goal <= 1.3x), append-each %.1f ms\n", batch200 * 1e3,
                alone200 * 1e3, alone200 > 0 ? batch200 / alone200 : 0, each200 * 1e3);
    const double four200 = perPair("BM_BatchFourWorkers", 200);
    std::printf("at 200: 4 workers %.1f ms per pair, %.2fx faster than 1 (goal >= 2.5x)\n", four200 * 1e3,
                four200 > 0 ? batch200 / four200 : 0);
    std::printf("peak memory %.0f MiB\n", PeakMiB());
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
