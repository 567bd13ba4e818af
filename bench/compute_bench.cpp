// Computing one start and channel (time-base detection on the current, cycle analysis, spectrum
// of the processed span) at 100,000 and 4,400,000 samples, for a live channel and a dead (flat)
// one, next to a plain loop over the same samples (one second difference per sample); then the
// live channel without the spectrum, the live channel with its transforms in one pass on one
// thread (instead of in parts side by side), and the spectrum's transform alone (both ways). Time per sample
// is items_per_second's inverse; afterwards the ratio of the per-sample times at 4,400,000 and
// at 100,000 samples is printed against the goal (at most 1.1). The machine's speed drifts, so
// the benchmarks are repeated in random turns and compared by their medians (the defaults in
// main; flags given on the command line come after them and win).

#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <algorithm>
#include <complex>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Compute.h"
#include "Fft.h"
#include "RecordGenerator.h"
#include "SampleFill.h"

namespace {

constexpr int64_t Small = 100000;
constexpr int64_t Large = SampleBufferSize;

// One start of n samples as the main window holds it after the start display: the record data
// holds the start table (the computation reads the start record and the first frame's time),
// the buffers hold the samples.
struct Setup {
  std::unique_ptr<TRecordData> records = std::make_unique<TRecordData>();
  std::unique_ptr<TResultList> results = std::make_unique<TResultList>();
  std::unique_ptr<TSampleBuffers> buffers = std::make_unique<TSampleBuffers>();

  Setup(int32_t n, bool dead) {
    recgen::RecordParams p;
    p.timeBaseMs = 2000;
    p.currentMa = 100;
    p.channels = {{100, 30, 400, 5, 0.001f, 0}};
    TStartTable& vmn = records->VmnStarts;
    vmn.StartCount = 1;
    vmn.FrameCount = n;
    vmn.StartFrameCount[0] = n;
    vmn.Starts[0].ChannelCount = 1;
    vmn.Starts[0].InjectedCurrent = 100;
    for (int e = 0; e < 4; ++e) vmn.Starts[0].Electrode[e] = TElectrodeXY(10.0f * e, 0);
    records->IabStarts.StartCount = 1;
    records->IabStarts.FrameCount = n;
    records->IabStarts.StartFrameCount[0] = n;
    buffers->Resize(n);
    uint32_t state = 12345;
    for (int32_t j = 0; j < n; ++j) {
      state = state * 1664525u + 1013904223u;
      const float noise = 0.2f * (static_cast<float>(state >> 8) / 16777216.0f - 0.5f);
      buffers->Voltage()[j] = dead ? 0.0f : recgen::IdealVoltageMv(p, 0, j) + 5.0f + 0.001f * j / 100.0f + noise;
      buffers->Current()[j] = recgen::IdealCurrentMa(p, j);
    }
  }
};

Setup& Get(int32_t n, bool dead) {
  static std::map<std::pair<int32_t, bool>, std::unique_ptr<Setup>> setups;
  auto& s = setups[{n, dead}];
  if (!s) s = std::make_unique<Setup>(n, dead);
  return *s;
}

// The window keeps its workspace from one computation to the next: committed before timing.
TSpectrumWorkspace& Workspace() {
  static auto ws = [] {
    auto w = std::make_unique<TSpectrumWorkspace>();
    std::fill(w->Fft.begin(), w->Fft.end(), std::complex<float>());
    return w;
  }();
  return *ws;
}

void Compute(benchmark::State& state, bool dead, uint32_t type, bool display = true) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  Setup& s = Get(n, dead);
  TComputeOptions o;
  o.ProcessFlags = type;
  o.Display = display;
  TComputeRequest rq;
  rq.Start = 0;
  rq.Last = n;
  rq.Reset = true;
  int32_t stack = 0;
  for (auto _ : state) {
    const TComputeOutcome out = ComputeStartChannel(*s.records, *s.results, o, rq, *s.buffers, &Workspace());
    stack = out.Entry(*s.results)->Stack;
    benchmark::DoNotOptimize(Workspace().Spectrum);
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["stack"] = stack;
}

void BM_ComputeLive(benchmark::State& state) { Compute(state, false, 0); }
void BM_ComputeLiveOnCurrent(benchmark::State& state) { Compute(state, false, 1); }
void BM_ComputeDead(benchmark::State& state) { Compute(state, true, 0); }
// The same without the display part, whose spectrum is the one step that is not linear: its
// transform is N log N in the padded size N (131,072 for 100,000 samples, 8,388,608 for
// 4,400,000).
void BM_ComputeLiveNoSpectrum(benchmark::State& state) { Compute(state, false, 0, false); }
// The same as BM_ComputeLive with the transforms in one pass on the calling thread.
void BM_ComputeLiveOnePass(benchmark::State& state) {
  const bool previous = SetFftSideBySide(false);
  Compute(state, false, 0);
  SetFftSideBySide(previous);
}

void BM_SpectrumTransform(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  Setup& s = Get(n, false);
  for (auto _ : state) benchmark::DoNotOptimize(FFT(Workspace().Fft.data(), s.buffers->Voltage(), static_cast<unsigned>(n)));
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_SpectrumTransformOnePass(benchmark::State& state) {
  const bool previous = SetFftSideBySide(false);
  BM_SpectrumTransform(state);
  SetFftSideBySide(previous);
}

// The reference: one pass of second differences over the samples.
void BM_PlainLoop(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  Setup& s = Get(n, false);
  const float* v = s.buffers->Voltage();
  const int32_t T = 200;
  for (auto _ : state) {
    float sum = 0.0f;
    for (int32_t j = 0; j + 4 * T < n; ++j) sum += (v[j] - 2.0f * v[j + 2 * T] + v[j + 4 * T]) / 4.0f;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

constexpr double RatioGoal = 1.1;

// Time per sample at the small and the large count, after the console output.
void PrintPerSample(const TimesReporter& times) {
  std::printf("\nper-sample time (ns) at %lld and %lld samples, medians, ratio (goal: at most %.1f for the\n"
              "computations with the spectrum side by side):\n",
              static_cast<long long>(Small), static_cast<long long>(Large), RatioGoal);
  std::map<std::string, std::map<int64_t, double>> perSample;
  for (const auto& [key, runs] : times.All()) {
    const int64_t n = std::stoll(key.second.substr(0, key.second.find('/')));
    perSample[key.first][n] = times.Seconds(key.first, key.second) / static_cast<double>(n);
  }
  for (const auto& [name, byN] : perSample) {
    if (!byN.count(Small) || !byN.count(Large)) continue;
    const double a = byN.at(Small) * 1e9, b = byN.at(Large) * 1e9;
    const bool goal = name == "BM_ComputeLive" || name == "BM_ComputeLiveOnCurrent" || name == "BM_ComputeDead";
    std::printf("  %-26s %8.2f  %8.2f  ratio %.2f%s\n", name.c_str(), a, b, b / a,
                !goal ? "" : b / a <= RatioGoal ? "  meets the goal" : "  MISSES the goal");
  }
}

}  // namespace

BENCHMARK(BM_ComputeLive)->Arg(Small)->Arg(Large)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ComputeLiveOnCurrent)->Arg(Small)->Arg(Large)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ComputeDead)->Arg(Small)->Arg(Large)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ComputeLiveNoSpectrum)->Arg(Small)->Arg(Large)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ComputeLiveOnePass)->Arg(Small)->Arg(Large)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_SpectrumTransform)->Arg(Small)->Arg(Large)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_SpectrumTransformOnePass)->Arg(Small)->Arg(Large)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_PlainLoop)->Arg(Small)->Arg(Large)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  char repetitions[] = "--benchmark_repetitions=5";
  char interleaving[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, {repetitions, interleaving});
  argc = static_cast<int>(args.size());
  args.push_back(nullptr);
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  TimesReporter reporter(PrintPerSample);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
