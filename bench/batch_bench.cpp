// The batch run over generated pairs (one Iab record with 10, 50 or 200 Vmn files of one 60 s
// start and 4 channels): time per pair of the compute run, next to the same pairs read and
// computed alone and to the run that adds each record by a whole add (--append-each),
// and 4 workers against 1 at 200. Goals: per pair at 200 within 1.2x of 10; the batch within 1.3x
// of the pairs computed alone; 4 workers at least 2.5x faster.
//
// Also the two walks a batch's size makes long: "Add ... from folder" over 10,000 record files
// (goal: under 0.5 s, next to a plain listing of the same folder), and the sample fill of one
// channel, as the batch fills it, over the same 42,000 s of samples cut into 700 starts of 60 s
// and into 7 of 6000 s, against one 12-hour Iab start (goal: 700 starts within 1.3x of 7).

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BatchRun.h"
#include "FolderScan.h"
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

// A folder of 10,000 Iab files, half block files that a raw file of the same name replaces.
struct Folder {
  BenchFolder folder;
  Folder() {
    for (int i = 0; i < 10000; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "IN%05d.%s", i % 5000, i < 5000 ? "iab" : "irw");
      std::FILE* f = std::fopen((folder.path() / name).c_str(), "w");
      if (f) std::fclose(f);
    }
  }
};
Folder& ScanFolder() {
  static Folder f;
  return f;
}

void BM_AddFilesFromFolder(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::string> list;
    AddFilesFromFolder(list, ScanFolder().folder.path(), IabListExtensions, false);
    benchmark::DoNotOptimize(list.data());
  }
}

// The reference: the folder listed, nothing tested.
void BM_ListFolder(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::string> list;
    for (const auto& e : fs::directory_iterator(ScanFolder().folder.path())) list.push_back(e.path().string());
    benchmark::DoNotOptimize(list.data());
  }
}

// One 12-hour Iab start and 42,000 s of Vmn samples in `starts` starts.
struct Starts {
  std::unique_ptr<TRecordData> records = std::make_unique<TRecordData>();
  explicit Starts(int starts) {
    recgen::RecordParams p;
    p.channels = std::vector<recgen::ChannelSignal>(1);
    p.startFrames = std::vector<int32_t>(static_cast<size_t>(starts), 4200000 / starts);
    p.startGapS = 1;
    recgen::FillRecordData(p, *records);
    auto iab = std::make_unique<TRecordData>();
    p.startFrames = {12 * 3600 * 100};
    recgen::FillRecordData(p, *iab);
    TStartTable& t = records->IabStarts;
    t.StartCount = 1;
    t.FrameCount = iab->IabStarts.FrameCount;
    t.FirstFrame[0] = 0;
    t.StartFrameCount[0] = iab->IabStarts.StartFrameCount[0];
    t.Starts[0] = iab->IabStarts.Starts[0];
    for (int32_t k = 0; k < t.FrameCount; ++k) records->IabFrames[k] = iab->IabFrames[k];
  }
};

void BM_FillStarts(benchmark::State& state) {
  static Starts many(700), few(7);
  Starts& s = state.range(0) == 700 ? many : few;
  auto buffers = std::make_unique<TSampleBuffers>();
  for (auto _ : state) {
    // As the batch fills: on its own thread, with the runs of the Iab frame times found once
    // for the record.
    const TIabTimeRuns runs = FindIabTimeRuns(*s.records);
    TFillOptions fill;
    fill.IabRuns = &runs;
    fill.SideBySide = false;
    for (int32_t k = 0; k < s.records->VmnStarts.StartCount; ++k)
      benchmark::DoNotOptimize(FillSamples(*s.records, 0, k, fill, *buffers));
  }
}

}  // namespace

BENCHMARK(BM_ListFolder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AddFilesFromFolder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FillStarts)->Arg(7)->Arg(700)->Unit(benchmark::kMillisecond)->UseRealTime();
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
                batch200 * 1e3, r.Ratio(batch200, batch10));
    std::printf("at 200: batch %.1f ms, alone %.1f ms (%.2fx, goal <= 1.3x), append-each %.1f ms\n", batch200 * 1e3,
                alone200 * 1e3, r.Ratio(batch200, alone200), each200 * 1e3);
    const double four200 = perPair("BM_BatchFourWorkers", 200);
    std::printf("at 200: 4 workers %.1f ms per pair, %.2fx faster than 1 (goal >= 2.5x)\n", four200 * 1e3,
                r.Ratio(batch200, four200));
    const double scan = r.Seconds("BM_AddFilesFromFolder", ""), listing = r.Seconds("BM_ListFolder", "");
    std::printf("10,000 files from a folder: %.3f s (goal < 0.5 s), %.1fx a plain listing\n", scan,
                r.Ratio(scan, listing));
    const double many = r.Seconds("BM_FillStarts", "700"), few = r.Seconds("BM_FillStarts", "7");
    std::printf("sample fill: 700 starts %.1f ms, 7 starts %.1f ms (%.2fx, goal <= 1.3x)\n", many * 1e3, few * 1e3,
                r.Ratio(many, few));
    std::printf("peak memory %.0f MiB\n", PeakMiB());
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
