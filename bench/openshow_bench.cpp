// Opening the 12-hour record pair in the main window (offscreen) and showing its start of
// 4,320,000 samples, next to the computation of that start and channel alone, in one run.
//
//   BM_OpenVmnAndShow     the Vmn file opened (Iab loaded): read, fill, draw, compute
//   BM_OpenPairAndShow    both files opened in turn, as the command line does: the Iab record is
//                         first shown and computed alone, then the pair
//   BM_ShowStartChannel   the start shown again with reset: fill, draw, compute
//   BM_ComputeAlone       ComputeStartChannel in display mode on the filled buffers
//   BM_FillAlone          FillSamples of the start and channel, with the PPS marks
//   BM_DrawRawAlone       the raw chart's three curves of the filled start set and redrawn, as the
//                         show does alongside the computation
//   BM_PlainReadVmn/Iab   the file read whole by plainread, a reader program of its own (as fast
//                         as the machine's own tools), into a buffer it filled once already
//
// Afterwards each one's time is printed as a ratio to its reference, against the goal (at most
// 1.3): the show to the computation alone, an open to the plain read of its files plus the
// computations, and the peak resident memory
// against the size of the two files (at most 1.5). The machine's speed drifts by tens of percent over a run, so the
// benchmarks are repeated in random turns and compared by their medians (the defaults below;
// flags given on the command line come after them and win). The pair is generated in a child
// process, so that the memory of the generator is not counted.

#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <streambuf>
#include <memory>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Chart.h"
#include "Compute.h"
#include "Main.h"
#include "RecordGenerator.h"
#include "SampleFill.h"
#include "TwelveHours.h"
#include "Registry.h"

namespace {

std::filesystem::path g_base;
TMainFrm* g_form = nullptr;

bool MakePair(const std::filesystem::path& base) {
  return MadeInChild([&] {
    recgen::WriteRecordPair(TwelveHourParams(), base);
    return true;
  });
}

void Open(const std::string& path) {
  g_form->CurrentFileName = path;
  g_form->OpenFile(g_form, 0);
}

bool Shown(benchmark::State& state) {
  const TMainFrm& f = *g_form;
  if (f.Results.Count == 1 && f.Records->VmnStarts.FrameCount == TwelveHours && f.RawGraph->Points() == TwelveHours)
    return true;
  state.SkipWithError("the start was not shown");
  return false;
}

void BM_OpenVmnAndShow(benchmark::State& state) {
  Open(g_base.string() + ".iab");
  for (auto _ : state) {
    Open(g_base.string() + ".vmn");
    if (!Shown(state)) break;
  }
  state.counters["stack"] = g_form->Results.Entries[0].Stack;
  state.counters["peak_MiB"] = PeakMiB();
}

void BM_OpenPairAndShow(benchmark::State& state) {
  for (auto _ : state) {
    Open(g_base.string() + ".iab");
    Open(g_base.string() + ".vmn");
    if (!Shown(state)) break;
  }
  state.counters["peak_MiB"] = PeakMiB();
}

void BM_ShowStartChannel(benchmark::State& state) {
  for (auto _ : state) {
    g_form->ShowStartChannel(0, 0, true, 0);
    if (!Shown(state)) break;
  }
}

// What the window's computation does, without the window: the same options, buffers and
// spectrum work space.
void BM_PlainReadVmn(benchmark::State& state) {
  const std::filesystem::path file = g_base.string() + ".vmn";
  RunPlainReadProcess(state, file, std::filesystem::file_size(file), true);
}
void BM_PlainReadIab(benchmark::State& state) {
  const std::filesystem::path file = g_base.string() + ".iab";
  RunPlainReadProcess(state, file, std::filesystem::file_size(file), true);
}

void BM_ComputeAlone(benchmark::State& state) {
  TMainFrm& f = *g_form;
  f.ShowStartChannel(0, 0, true, 0);
  TComputeOptions o;
  o.ProcessFlags = f.ProcessFlags;
  o.FilterFlags = f.FilterFlags;
  o.IpMode = f.IpMode;
  o.Timing = f.Timing;
  o.TimeSearch = TimeSearchOnIab;
  o.Display = true;
  TComputeRequest rq;
  rq.Start = 0;
  rq.Last = f.Samples->Count();
  rq.Reset = true;
  for (auto _ : state) {
    const TComputeOutcome out = ComputeStartChannel(*f.Records, f.Results, o, rq, *f.Samples, f.SpectrumWork.get());
    benchmark::DoNotOptimize(out.Entry(f.Results));
  }
  state.counters["samples"] = f.Samples->Count();
}

// The fill of the start's buffers alone, as the show does it (with the PPS marks): what the show
// adds to the computation besides drawing.
void BM_FillAlone(benchmark::State& state) {
  TMainFrm& f = *g_form;
  std::vector<float> marks;
  TFillOptions fill;
  fill.TimeOffset = f.Results.TimeOffset;
  fill.PpsMarks = &marks;
  for (auto _ : state) {
    const TFillOutcome filled = FillSamples(*f.Records, 0, 0, fill, *f.Samples);
    benchmark::DoNotOptimize(filled.VoltageCount);
  }
}

// The raw chart's curves of the filled start, read in place and redrawn: what the show's main
// thread does while the computation runs. The chart lets go of these marks at the end.
void BM_DrawRawAlone(benchmark::State& state) {
  TMainFrm& f = *g_form;
  std::vector<float> marks;
  TFillOptions fill;
  fill.TimeOffset = f.Results.TimeOffset;
  fill.PpsMarks = &marks;
  const int n = FillSamples(*f.Records, 0, 0, fill, *f.Samples).VoltageCount;
  platform::Chart& g = *f.RawGraph;
  for (auto _ : state) {
    g.SetPoints(0);
    g.SetYSource(0, marks.data(), n);
    g.SetYSource(1, f.Samples->Current(), n);
    g.SetYSource(2, f.Samples->Voltage(), n);
    g.SetPoints(n);
    g.Redraw();
  }
  state.counters["points"] = g.Points();
  g.SetPoints(0);
}

// The main window's logger takes std::cout and std::cerr over: the report goes to stdout
// through stdio.
class StdoutBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c == EOF ? 0 : std::fputc(c, stdout); }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    return static_cast<std::streamsize>(std::fwrite(s, 1, static_cast<size_t>(n), stdout));
  }
};

// What reading, filling and drawing add to the computation, after the console output.
void PrintAdded(const TimesReporter& times) {
  const double compute = times.Seconds("BM_ComputeAlone");
  if (compute == 0) return;
  constexpr double goal = 1.3;
  std::printf("\ncomputation alone: %.1f ms (median); show and open as ratios to their references (goal: at most %.1f):\n",
              compute * 1e3, goal);
  auto line = [goal](const char* name, double t, double reference, const char* note) {
    const double ratio = t / reference;
    std::printf("  %-22s %8.1f ms  ratio %.2f%s%s\n", name, t * 1e3, ratio, note,
                ratio <= goal ? "  meets the goal" : "  MISSES the goal");
  };
  // The fill and the raw chart's drawing are parts of the show, not held to the goal on their own.
  for (const char* name : {"BM_FillAlone", "BM_DrawRawAlone"})
    if (const double t = times.Seconds(name); t > 0)
      std::printf("  %-22s %8.1f ms  ratio %.2f (part of the show)\n", name, t * 1e3, t / compute);
  if (const double t = times.Seconds("BM_ShowStartChannel"); t > 0) line("BM_ShowStartChannel", t, compute, "");
  // An open reads its file: the reference adds the plain read of it.
  const double readVmn = times.Seconds("BM_PlainReadVmn"), readIab = times.Seconds("BM_PlainReadIab");
  if (readVmn > 0 || readIab > 0)
    std::printf("  plain read (reference): Vmn %.1f ms, Iab %.1f ms by %s\n", readVmn * 1e3, readIab * 1e3,
                kPlainReadReference);
  if (const double t = times.Seconds("BM_OpenVmnAndShow"); t > 0 && readVmn > 0)
    line("BM_OpenVmnAndShow", t, compute + readVmn, " (to the plain read and the computation)");
  // The pair's open computes twice: the Iab record alone, then the start.
  if (const double t = times.Seconds("BM_OpenPairAndShow"); t > 0 && readVmn > 0 && readIab > 0)
    line("BM_OpenPairAndShow", t, 2 * compute + readVmn + readIab, " (to the plain reads and two computations)");
}

// Peak resident memory with the pair open, against the size of its two files.
void PrintMemory() {
  constexpr double goal = 1.5;
  std::error_code ec;
  const double files = static_cast<double>(std::filesystem::file_size(g_base.string() + ".vmn", ec) +
                                           std::filesystem::file_size(g_base.string() + ".iab", ec)) /
                       1048576.0;
  const double peak = PeakMiB();
  if (ec || files == 0) return;
  std::printf("peak resident %.0f MiB with the pair open, files %.0f MiB: ratio %.2f (goal: at most %.1f)%s\n", peak,
              files, peak / files, goal, peak / files <= goal ? "  meets the goal" : "  MISSES the goal");
}

}  // namespace

BENCHMARK(BM_PlainReadVmn)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_PlainReadIab)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_ComputeAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_FillAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_DrawRawAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_ShowStartChannel)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_OpenVmnAndShow)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_OpenPairAndShow)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  char repetitions[] = "--benchmark_repetitions=7";
  char interleaving[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, {repetitions, interleaving});
  argc = static_cast<int>(args.size());
  args.push_back(nullptr);
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  const BenchFolder folder;
  if (!folder.ok()) return 1;
  const std::filesystem::path& root = folder.path();
  g_base = root / "twelve-hours";
  int status = 1;
  if (MakePair(g_base)) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("APPDATA", root.c_str(), 1);
    platform::SetSettingsFolder(root / "settings");
    QApplication app(argc, argv);
    {
      TMainFrm form;
      form.resize(1280, 800);
      form.show();
      QCoreApplication::processEvents();
      g_form = &form;
      Open(g_base.string() + ".iab");
      Open(g_base.string() + ".vmn");
      StdoutBuffer buffer;
      std::ostream out(&buffer);
      TimesReporter reporter(PrintAdded);
      reporter.SetOutputStream(&out);
      reporter.SetErrorStream(&out);
      benchmark::RunSpecifiedBenchmarks(&reporter);
      PrintMemory();
      g_form = nullptr;
    }
    status = 0;
  } else {
    std::fprintf(stderr, "cannot generate the 12-hour pair\n");
  }
  benchmark::Shutdown();
  return status;
}
