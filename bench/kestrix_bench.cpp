// "Add to Kestrix file" as a user meets it, on files of 1,000, 10,000, 50,000 and 200,000
// records, against the machine's own tools run as processes on the same file:
//   the add of a record from a data file not yet listed (each new measurement is a new file: the
//   head changes), the set kept since the file was read, against `cp` of the file plus an fsync
//   of the copy;
//   the first add after the file is opened (a new set; the data files listed already, so the
//   record goes in place), against `cat` of the file (to /dev/null).
// Each add's cost is what it takes beyond the same add to a new, empty file. Goal: at most 1.5x
// the reference.
// And Kestrix load + save of the 50,000-record file against `cp` plus an fsync. Goal: at most 1.5.
//
// The machine's speed drifts while other programs run, so every round runs each measure once,
// one after the other, and the medians of the rounds are compared.
//
//   ./build/bench/kestrix_bench

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchSupport.h"
#include "KestrixAddCore.h"
#include "Merovan.h"

namespace {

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

BenchFolder& Folder() {
  static BenchFolder folder;
  if (!folder.ok()) throw std::runtime_error("cannot create a folder for the benchmark");
  return folder;
}

// A Kestrix file of `records` records of the adds' data files.
void MakeFile(const std::filesystem::path& file, unsigned records) {
  TMerovan set;
  set.setDataDirectory("/data/survey");
  const int32_t iab = set.getPathIndex(kAdd.IabName);
  const int32_t vmn = set.getPathIndex(kAdd.VmnName);
  const TResultEntry entry = AddedEntry();
  const TSerialName iabName = ReadSerialName(kAdd.IabName), vmnName = ReadSerialName(kAdd.VmnName);
  for (unsigned i = 0; i < records; ++i) set.addMeasure(BuildKestrixRecord(entry, iabName, vmnName, iab, vmn));
  set.saveBinx(file.string(), 0, TMerovan::kAllRecords, false);
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool Fsync(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  const bool ok = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

// Seconds of each measure in each round, by measure and record count.
std::map<std::pair<std::string, long>, std::vector<double>> g_rounds;

void Note(const char* measure, long records, double seconds) { g_rounds[{measure, records}].push_back(seconds); }

double Median(const char* measure, long records) {
  auto it = g_rounds.find({measure, records});
  if (it == g_rounds.end() || it->second.empty()) return 0;
  std::vector<double> v = it->second;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// One round per iteration: cp + fsync, the add of a new data file, cat, the first add, the add to
// a new empty file (and at 50,000 records load + save).
void BM_KestrixAddRounds(benchmark::State& state) {
  const long records = static_cast<long>(state.range(0));
  const std::filesystem::path& folder = Folder().path();
  const std::filesystem::path grow = folder / "grow.binx", first = folder / "first.binx", copy = folder / "copy.binx",
                              empty = folder / "empty.binx", saved = folder / "saved.binx";
  MakeFile(grow, static_cast<unsigned>(records));
  std::filesystem::copy_file(grow, first, std::filesystem::copy_options::overwrite_existing);
  const TResultEntry entry = AddedEntry();
  TKestrixAdd growAdd = kAdd;
  growAdd.FileName = grow.string();
  TKestrixSet kept;
  std::string directory;
  AddResultToKestrixFile(kept, growAdd, entry, directory);  // read once: later adds keep the set
  int n = 0;
  for (auto _ : state) {
    auto copyFile = [&] {
      const auto start = std::chrono::steady_clock::now();
      if (RunProgramSeconds({"cp", grow.string(), copy.string()}) < 0 || !Fsync(copy)) return false;
      Note("cp+fsync", records, Since(start));
      return true;
    };
    // A record from a data file not listed yet.
    auto addNew = [&] {
      ++n;
      growAdd.VmnName = "V-34@" + std::to_string(1000 + n) + ".vmn";
      growAdd.VmnFilePath = "/data/survey/" + growAdd.VmnName;
      const auto start = std::chrono::steady_clock::now();
      AddResultToKestrixFile(kept, growAdd, entry, directory);
      Note("new data file", records, Since(start));
    };
    // Each goes first in every other round: whichever follows a flush may wait for the disk.
    if (n % 2 == 0) {
      if (!copyFile()) {
        state.SkipWithError("cp failed");
        break;
      }
      addNew();
    } else {
      addNew();
      if (!copyFile()) {
        state.SkipWithError("cp failed");
        break;
      }
    }

    auto start = std::chrono::steady_clock::now();
    if (RunProgramSeconds({"cat", first.string()}) < 0) {
      state.SkipWithError("cat failed");
      break;
    }
    Note("cat", records, Since(start));

    // An add by a set that has not read the file yet, as after the window opens it.
    auto addFresh = [&](const std::filesystem::path& file, const char* measure) {
      TKestrixAdd add = kAdd;
      add.FileName = file.string();
      const auto begin = std::chrono::steady_clock::now();
      TKestrixSet opened;
      std::string addDirectory;
      AddResultToKestrixFile(opened, add, entry, addDirectory);
      Note(measure, records, Since(begin));
    };
    addFresh(first, "first add");
    std::filesystem::remove(empty);
    addFresh(empty, "empty file");

    if (records == 50000) {
      start = std::chrono::steady_clock::now();
      TMerovan set;
      set.read(first.string(), nullptr);
      set.saveBinx(saved.string(), 0, TMerovan::kAllRecords, false);
      Note("load+save", records, Since(start));
    }
  }
  for (const auto& p : {grow, first, copy, empty, saved}) std::filesystem::remove(p);
}

void PrintRatios(const TimesReporter&) {
  constexpr double goal = 1.5;
  auto verdict = [](double ratio) { return ratio <= goal ? "meets the goal" : "MISSES the goal"; };
  std::printf("\nreferences: `cp` and `cat` of the file run as processes (cat to /dev/null), the copy flushed by "
              "fsync; medians of rounds that run every measure in turn\n");
  std::printf("%8s  %-56s  %-48s\n", "records", "add of a new data file, beyond an add to a new file",
              "first add after the open, beyond an add to a new file");
  for (const long records : {1000L, 10000L, 50000L, 200000L}) {
    const double base = Median("empty file", records), cp = Median("cp+fsync", records), cat = Median("cat", records);
    if (base == 0 || cp == 0 || cat == 0) continue;
    const double added = Median("new data file", records) - base, first = Median("first add", records) - base;
    char left[128], right[128];
    std::snprintf(left, sizeof left, "%7.1f ms / cp+fsync %7.1f ms = %5.2f (goal %.1f) %s", added * 1e3, cp * 1e3,
                  added / cp, goal, verdict(added / cp));
    std::snprintf(right, sizeof right, "%7.1f ms / cat %6.1f ms = %5.2f (goal %.1f) %s", first * 1e3, cat * 1e3,
                  first / cat, goal, verdict(first / cat));
    std::printf("%8ld  %-56s  %s\n", records, left, right);
  }
  std::printf("(an add to a new, empty file:");
  for (const long records : {1000L, 10000L, 50000L, 200000L})
    if (const double base = Median("empty file", records); base > 0) std::printf(" %.1f ms", base * 1e3);
  std::printf(")\n");
  if (const double loadSave = Median("load+save", 50000), cp = Median("cp+fsync", 50000); loadSave > 0 && cp > 0)
    std::printf("load + save of 50,000 records %.1f ms / cp+fsync %.1f ms = %.2f (goal %.1f) %s\n", loadSave * 1e3,
                cp * 1e3, loadSave / cp, goal, verdict(loadSave / cp));
}

}  // namespace

BENCHMARK(BM_KestrixAddRounds)->Arg(1000)->Iterations(21)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KestrixAddRounds)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KestrixAddRounds)->Arg(50000)->Iterations(9)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KestrixAddRounds)->Arg(200000)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const int status = RunBenchmarks({}, PrintRatios);
  benchmark::Shutdown();
  return status;
}
