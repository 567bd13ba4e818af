// Loading and saving a Kestrix measurement file (.binx) of 20,000 records, against a plain copy of
// the same file (read it whole, write it whole) in the same run. Goal: load plus save within 3x
// of the copy.
//
// One "Add to Kestrix file" as the window makes it (the set kept since the file was read, the
// record added after the counted ones) on files of 1,000, 10,000 and 50,000 records. Goal: the
// add at 50,000 records within 2x of the add at 1,000.
//
// Argument 0: records as Ravelin writes them (no raw samples); 1: every record carries its 800
// raw samples. The save flushes the new file to the disk before it replaces the old one, which a
// plain copy does not do; BM_PlainCopyFlushed is the same copy with that flush, to show its share.
//
//   ./build/bench/kestrix_bench

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchSupport.h"
#include "KestrixAddCore.h"
#include "Merovan.h"

namespace {

constexpr unsigned kRecords = 20000;

struct Files {
  BenchFolder dir;
  std::filesystem::path source[2], copy, saved;
  Files() {
    if (!dir.ok()) throw std::runtime_error("cannot create a folder for the benchmark");
    const std::filesystem::path& folder = dir.path();
    source[0] = folder / "plain.binx";
    source[1] = folder / "samples.binx";
    copy = folder / "copy.binx";
    saved = folder / "saved.binx";
    TMerovan set;
    set.m_title = "benchmark";
    set.setDataDirectory("/data/survey");
    for (unsigned i = 0; i < kRecords; ++i) {
      TData d;
      d.setVp(100.0 + i);
      d.setIn(250.0);
      d.setElectrodeXY(1, 30, 0);
      d.setElectrodeXY(2, 10, 0);
      d.setElectrodeXY(3, 20, 0);
      d.setCoefK(d.computeCoefK());
      d.setDateTime(45000.0 + i / 86400.0);
      d.m_date_time_i = d.getDateTime();
      d.setIabSerial(12);
      d.setIndexPathIab(set.getPathIndex("I-12@" + std::to_string(i / 20) + ".iab"));
      d.setIndexPathVmn(set.getPathIndex("V-34@" + std::to_string(i / 20) + ".vmn"));
      d.setMeasureFileName("V-34@" + std::to_string(i));
      for (unsigned w = 0; w < 20; ++w) d.setWindowValue(w, 0.5 * w, d.getVp());
      set.addMeasure(std::move(d));
    }
    set.saveBinx(source[0].string(), 0, TMerovan::kAllRecords, false);
    for (TData& d : set.m_tab_measure)
      for (size_t k = 0; k < d.tab_raw.size(); ++k) d.tab_raw.set(k, static_cast<float>(k));
    set.saveBinx(source[1].string(), 0, TMerovan::kAllRecords, false);
  }
};

Files& TheFiles() {
  static Files files;
  return files;
}

void Copy(benchmark::State& state, bool flush) {
  Files& f = TheFiles();
  const std::filesystem::path& source = f.source[state.range(0)];
  const auto size = std::filesystem::file_size(source);
  std::vector<char> buffer(size);
  for (auto _ : state) {
    std::FILE* in = std::fopen(source.c_str(), "rb");
    if (!in || std::fread(buffer.data(), 1, size, in) != size) state.SkipWithError("read failed");
    if (in) std::fclose(in);
    std::FILE* out = std::fopen(f.copy.c_str(), "wb");
    if (!out || std::fwrite(buffer.data(), 1, size, out) != size) state.SkipWithError("write failed");
    if (out && flush && (std::fflush(out) != 0 || ::fsync(::fileno(out)) != 0)) state.SkipWithError("flush failed");
    if (out && std::fclose(out) != 0) state.SkipWithError("close failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_PlainCopy(benchmark::State& state) { Copy(state, false); }
void BM_PlainCopyFlushed(benchmark::State& state) { Copy(state, true); }

void BM_KestrixLoadSave(benchmark::State& state) {
  Files& f = TheFiles();
  const std::filesystem::path& source = f.source[state.range(0)];
  const auto size = std::filesystem::file_size(source);
  for (auto _ : state) {
    TMerovan set;
    set.read(source.string(), nullptr);
    if (set.countMeasures(true) != kRecords) state.SkipWithError("records lost");
    set.saveBinx(f.saved.string(), 0, TMerovan::kAllRecords, false);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_KestrixLoad(benchmark::State& state) {
  Files& f = TheFiles();
  for (auto _ : state) {
    TMerovan set;
    set.read(f.source[state.range(0)].string(), nullptr);
    benchmark::DoNotOptimize(set.m_tab_measure.data());
  }
}

// The data files of the adds, in the folder of the file's data directory.
const TKestrixAdd kAdd{"", "I-12@1.iab", "V-34@1.vmn", "/data/survey/I-12@1.iab", "/data/survey/V-34@1.vmn"};

TResultEntry AddedEntry() {
  TResultEntry e;
  e.Vp = 120.5f;
  e.In = 250.0f;
  e.Rho = 15.0f;
  e.Date = 45000.5;
  for (int k = 0; k < ElectrodeCount; ++k) e.Start.Electrode[k] = {10.0f * static_cast<float>(k), 0.0f};
  return e;
}

// A Kestrix file of `records` records whose head the adds leave as it is.
std::filesystem::path AddFile(unsigned records) {
  const std::filesystem::path file = TheFiles().dir.path() / ("add" + std::to_string(records) + ".binx");
  TMerovan set;
  set.setDataDirectory("/data/survey");
  const int32_t iab = set.getPathIndex(kAdd.IabName);
  const int32_t vmn = set.getPathIndex(kAdd.VmnName);
  const TResultEntry entry = AddedEntry();
  for (unsigned i = 0; i < records; ++i) set.addMeasure(BuildKestrixRecord(entry, {}, {}, iab, vmn));
  set.saveBinx(file.string(), 0, TMerovan::kAllRecords, false);
  return file;
}

void BM_KestrixAdd(benchmark::State& state) {
  TKestrixAdd add = kAdd;
  add.FileName = AddFile(static_cast<unsigned>(state.range(0))).string();
  const TResultEntry entry = AddedEntry();
  TKestrixSet kept;
  std::string workingDirectory;
  AddResultToKestrixFile(kept, add, entry, workingDirectory);  // the first add reads the file
  for (auto _ : state) AddResultToKestrixFile(kept, add, entry, workingDirectory);
  std::filesystem::remove(add.FileName);
}

void PrintRatios(const TimesReporter& times) {
  std::printf("\n");
  for (const char* arg : {"0", "1"}) {
    const double copy = times.Seconds("BM_PlainCopy", arg), loadSave = times.Seconds("BM_KestrixLoadSave", arg);
    if (copy > 0 && loadSave > 0)
      std::printf("load and save (%s) %.1f ms, plain copy %.1f ms: ratio %.2f (goal: within 3)\n",
                  *arg == '0' ? "records as added" : "with raw samples", loadSave * 1e3, copy * 1e3, loadSave / copy);
  }
  const double at1k = times.Seconds("BM_KestrixAdd", "1000"), at10k = times.Seconds("BM_KestrixAdd", "10000"),
               at50k = times.Seconds("BM_KestrixAdd", "50000");
  if (at1k > 0 && at50k > 0)
    std::printf("one add at 1,000 records %.2f ms, at 10,000 %.2f ms, at 50,000 %.2f ms: ratio 50k/1k %.2f (goal: at most 2)\n",
                at1k * 1e3, at10k * 1e3, at50k * 1e3, at50k / at1k);
}

}  // namespace

BENCHMARK(BM_PlainCopy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainCopyFlushed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_KestrixLoadSave)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_KestrixLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_KestrixAdd)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const int status = RunBenchmarks({}, PrintRatios);
  benchmark::Shutdown();
  return status;
}
