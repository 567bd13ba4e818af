// Reading a 12-hour, 10-channel Vmn block file with the program's reader, side by side with a
// plain sequential read of the same file into memory by a reader program of its own (plainread,
// as fast as the machine's own tools; a read inside this process was slower), both from the page
// cache: into frames and a buffer already committed, and (the first open) into fresh ones. Prints the ratios of the times
// against their goal, and the peak memory of the process against the file's size.
//
// The file is generated in a child process, so the peak memory counts the reads only.

#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <stdlib.h>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "BlockFile.h"
#include "RecordGenerator.h"
#include "TwelveHours.h"

namespace {

std::filesystem::path g_file;
size_t g_fileSize = 0;
double g_readPeakMiB = 0;  // after the reads into the main window's record data, before the others

bool MakeFile(const std::filesystem::path& path) {
  return MadeInChild([&] {
    auto records = std::make_unique<TRecordData>();
    recgen::FillRecordData(TwelveHourParams(), *records);
    const BlockWriteResult r = WriteBlockFile(*records, RecordSide::Vmn, path);
    if (!r.ok) std::fprintf(stderr, "%s\n", r.message.c_str());
    return r.ok;
  });
}

// The main window's record data lives for the whole run: after the first open its frames are
// committed memory, which this measures.
void BM_ReadBlockFile(benchmark::State& state) {
  static auto records = std::make_unique<TRecordData>();
  ReadBlockFile(g_file, *records, RecordSide::Vmn);
  for (auto _ : state) {
    const BlockReadResult r = ReadBlockFile(g_file, *records, RecordSide::Vmn);
    if (!r.ok || records->VmnStarts.FrameCount != TwelveHours) {
      state.SkipWithError(("read failed: " + r.message).c_str());
      break;
    }
    benchmark::DoNotOptimize(records->VmnFrames[TwelveHours - 1].Sample.Value[Channels - 1]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(g_fileSize));
  g_readPeakMiB = PeakMiB();
  state.counters["peak_MiB"] = g_readPeakMiB;
  state.counters["frames"] = records->VmnStarts.FrameCount;
}

// The first open of a run, into frames not yet committed.
void BM_ReadBlockFileFirstOpen(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto records = std::make_unique<TRecordData>();
    state.ResumeTiming();
    const BlockReadResult r = ReadBlockFile(g_file, *records, RecordSide::Vmn);
    if (!r.ok) {
      state.SkipWithError(("read failed: " + r.message).c_str());
      break;
    }
    state.PauseTiming();
    records.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(g_fileSize));
}

// The references: the file read by a reader program of its own, into a buffer it filled once
// already, and (the first open's) into fresh pages.
void BM_PlainRead(benchmark::State& state) { RunPlainReadProcess(state, g_file, g_fileSize, true); }
void BM_PlainReadFresh(benchmark::State& state) { RunPlainReadProcess(state, g_file, g_fileSize, false); }

// The ratios of the reader's time to the plain read's, and the peak memory against the file's
// size, after the console output. The first open is the one that counts: a record opened from the
// command line or a tool such as recdump reads into frames not yet committed.
void PrintRatio(const TimesReporter& times) {
  constexpr double goal = 1.3;
  constexpr double memoryGoal = 1.5;
  const double p = times.Seconds("BM_PlainRead");
  const double fresh = times.Seconds("BM_PlainReadFresh");
  if (p == 0) return;
  std::printf("\nfile: %.1f MiB, %d frames of %d channels\n", static_cast<double>(g_fileSize) / 1048576.0, TwelveHours, Channels);
  std::printf("reference (plain read): %s\n", kPlainReadReference);
  auto line = [&](const char* what, double r, double plain) {
    if (r == 0 || plain == 0) return;
    std::printf("%-28s %8.1f ms, plain read %.1f ms (medians): ratio %.2f (goal: at most %.1f)%s\n", what, r * 1e3,
                plain * 1e3, r / plain, goal, r / plain <= goal ? "  meets the goal" : "  MISSES the goal");
  };
  line("reader, first open", times.Seconds("BM_ReadBlockFileFirstOpen"), fresh);
  line("reader, frames committed", times.Seconds("BM_ReadBlockFile"), p);
  const double fileMiB = static_cast<double>(g_fileSize) / 1048576.0;
  const double peak = g_readPeakMiB;
  if (peak == 0) return;
  std::printf("peak resident %.1f MiB for a %.1f MiB file: ratio %.2f (goal: at most %.1f)%s\n", peak, fileMiB,
              peak / fileMiB, memoryGoal, peak / fileMiB <= memoryGoal ? "  meets the goal" : "  MISSES the goal");
}

}  // namespace

BENCHMARK(BM_ReadBlockFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_PlainReadFresh)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_ReadBlockFileFirstOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const BenchFolder folder;
  if (!folder.ok()) return 1;
  g_file = folder.path() / "twelve-hours.vmn";
  int status = 1;
  if (MakeFile(g_file)) {
    g_fileSize = std::filesystem::file_size(g_file);
    std::printf("peak memory before the reads: %.1f MiB\n", PeakMiB());
    TimesReporter reporter(PrintRatio);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    status = 0;
  } else {
    std::fprintf(stderr, "cannot generate the 12-hour file\n");
  }
  benchmark::Shutdown();
  return status;
}
