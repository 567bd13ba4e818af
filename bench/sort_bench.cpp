// "Sort data" over about 1 GB of block record files (36 generated pairs, 72 files, over three
// days), as recsort sorts them (every block file checked, then copied and flushed), next to
// `cp -r` of the same folder followed by an fsync of each copied file. Goal: the sort within
// 1.2x of the reference.
//
// Beside them, the sort of the same bytes under raw-file names (.vrw, .irw: copied without the
// check), to tell the copying from the check, and the check alone over the files (out of the
// system's cache after the first pass): its time and its processor time per GB.
//
// RAVELIN_SORT_BENCH_MB sets the total size in MB (default 1024): a smaller figure, for a disk
// short of the room for the sources and one copy, keeps 72 files and makes each smaller.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "FolderScan.h"
#include "RecordGenerator.h"
#include "SortData.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int Pairs = 36;

struct Sources {
  BenchFolder folder;
  fs::path root = folder.path() / "data";
  fs::path dataFolder = root / "VF0012DAT";
  fs::path rawRoot = folder.path() / "raw";
  std::vector<std::string> files, rawFiles;
  uint64_t bytes = 0;

  Sources() {
    int64_t totalMb = 1024;
    if (const char* text = std::getenv("RAVELIN_SORT_BENCH_MB"); text && std::atoi(text) > 0) totalMb = std::atoi(text);
    fs::create_directories(dataFolder);
    fs::create_directories(rawRoot / "VF0012DAT");
    // A frame of the pair (4 channels) takes about 30 bytes on the two sides.
    const int64_t pairBytes = totalMb * 1000000 / Pairs;
    recgen::RecordParams p;
    p.startFrames = {static_cast<int32_t>(std::min<int64_t>(pairBytes / 30, 7000000))};
    auto records = std::make_unique<TRecordData>();
    const fs::path model = folder.path() / "model";
    recgen::WriteRecordPair(p, model, *records);
    for (int i = 0; i < Pairs; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "%04d@2305%02d_%06d", i + 1, 17 + i % 3, 100000 + i);
      for (const char* extension : {".vmn", ".iab"}) {
        const fs::path target = dataFolder / (std::string(name) + extension);
        fs::copy_file(fs::path(model.string() + extension), target);
        bytes += fs::file_size(target);
        fs::create_hard_link(target, rawRoot / "VF0012DAT" / (std::string(name) + (extension[1] == 'v' ? ".vrw" : ".irw")));
      }
    }
    AddAllFilesFromFolder(files, root.string(), SortDataExtensions);
    AddAllFilesFromFolder(rawFiles, rawRoot.string(), SortDataExtensions);
  }
};

Sources& Files() {
  static Sources sources;
  return sources;
}

fs::path Destination() { return Files().folder.path() / "sorted"; }

void Clear(benchmark::State& state) {
  state.PauseTiming();
  std::error_code ec;
  fs::remove_all(Destination(), ec);
  state.ResumeTiming();
}

void RunSort(benchmark::State& state, const std::vector<std::string>& files, const fs::path& root) {
  Sources& f = Files();
  for (auto _ : state) {
    Clear(state);
    QuietSortSink sink;
    std::atomic<bool> stop{false};
    const SortOutcome outcome = SortFiles(files, {root.string()}, Destination().string(), sink, stop);
    if (outcome.end != SortEnd::Finished || !outcome.report.empty()) {
      state.SkipWithError(("the sort did not copy every file: " + outcome.report + outcome.error).c_str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.bytes));
}

void BM_Recsort(benchmark::State& state) { RunSort(state, Files().files, Files().root); }
void BM_RecsortCopyOnly(benchmark::State& state) { RunSort(state, Files().rawFiles, Files().rawRoot); }

void BM_CheckOnly(benchmark::State& state) {
  Sources& f = Files();
  for (auto _ : state) {
    for (const std::string& file : f.files) {
      const FileCheck check = CheckRecordFile(file);
      if (!check.ok || check.Corrupted) {
        state.SkipWithError(("the check refused " + file).c_str());
        return;
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.bytes));
}

// The reference: cp -r, then an fsync of every file it wrote.
void BM_CpAndFsync(benchmark::State& state) {
  Sources& f = Files();
  for (auto _ : state) {
    Clear(state);
    std::string cp = "cp", r = "-r", from = f.dataFolder.string(), to = Destination().string();
    char* argv[] = {cp.data(), r.data(), from.data(), to.data(), nullptr};
    pid_t pid = 0;
    int status = 0;
    if (posix_spawnp(&pid, "cp", nullptr, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("cp failed");
      break;
    }
    for (const auto& entry : fs::directory_iterator(Destination())) {
      const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || ::fsync(fd) != 0) state.SkipWithError("fsync failed");
      if (fd >= 0) ::close(fd);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.bytes));
}

}  // namespace

BENCHMARK(BM_CpAndFsync)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Recsort)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecsortCopyOnly)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckOnly)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const Sources& f = Files();
  if (!f.folder.ok() || f.files.size() != 2 * Pairs || f.rawFiles.size() != 2 * Pairs) {
    std::fprintf(stderr, "the source files could not be made\n");
    return 1;
  }
  std::printf("%zu files, %.0f MB\n", f.files.size(), static_cast<double>(f.bytes) / 1e6);
  TimesReporter reporter([](const TimesReporter& r) {
    const double sort = r.Seconds("BM_Recsort"), copy = r.Seconds("BM_RecsortCopyOnly");
    const double reference = r.Seconds("BM_CpAndFsync");
    std::printf("\nrecsort %.2f s, cp -r and an fsync per file %.2f s: %.2fx (goal <= 1.2x)\n", sort, reference,
                r.Ratio(sort, reference));
    std::printf("the copying alone (raw-file names, no check) %.2f s: %.2fx\n", copy,
                r.Ratio(copy, reference));
    const double check = r.Seconds("BM_CheckOnly");
    std::printf("the check alone %.2f s, %.2f s per GB\n", check, check / (static_cast<double>(Files().bytes) / 1e9));
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
