// Reading a 12-hour, 10-channel saved state (.xrw, made from the benchmark pair) with the
// program's reader, side by side with a plain sequential read of the same file into memory,
// both from the page cache (the plain read by plainread, a program of its own). Prints the ratio of the two times (goal: within 2) and the peak
// memory of the process after each.
//
// It also opens the same record as an older saved state (.srw, the full 854,041,114-byte image,
// written sparse) in a fresh child process and prints that process's peak memory: the reader
// seeks to the used parts, so the peak follows the record, not the image.

#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <stdlib.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ByteOrder.h"
#include "RawFiles.h"
#include "RecordGenerator.h"
#include "TwelveHours.h"

namespace {

std::filesystem::path g_file;
size_t g_fileSize = 0;

// The older saved state's image, written by offset into a sparse file: only the used parts.
bool WriteSparseSrw(const TRecordData& r, const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::ftruncate(fd, static_cast<off_t>(SrwFileSize)) == 0;
  std::vector<unsigned char> buf;
  auto put = [&](uint64_t at) {
    ok = ok && ::pwrite(fd, buf.data(), buf.size(), static_cast<off_t>(at)) == static_cast<ssize_t>(buf.size());
  };
  auto side = [&](const TStartTable& t, uint64_t tableAt, uint64_t framesAt, bool vmn) {
    buf.assign(8, 0);
    ByteWriter h(buf.data(), 8);
    h.i32(t.StartCount);
    h.i32(t.FrameCount);
    put(tableAt);
    const size_t n = static_cast<size_t>(t.StartCount);
    buf.assign(4 * n, 0);
    ByteWriter a(buf.data(), buf.size());
    for (size_t i = 0; i < n; ++i) a.i32(t.FirstFrame[i]);
    put(tableAt + 8);
    ByteWriter c(buf.data(), buf.size());
    for (size_t i = 0; i < n; ++i) c.i32(t.StartFrameCount[i]);
    put(tableAt + 8 + 4 * uint64_t{MaxStarts});
    buf.assign(StartRecordImageSize * n, 0);
    for (size_t i = 0; i < n; ++i) EncodeStartRecordImage(t.Starts[i], buf.data() + StartRecordImageSize * i);
    put(tableAt + 8 + 8 * uint64_t{MaxStarts});
    const size_t size = vmn ? 96 : 16;
    const int32_t piece = 65536;
    for (int32_t k = 0; k < t.FrameCount && ok; k += piece) {
      const int32_t m = std::min(piece, t.FrameCount - k);
      buf.assign(size * static_cast<size_t>(m), 0);
      ByteWriter w(buf.data(), buf.size());
      for (int32_t j = k; j < k + m; ++j) {
        if (vmn) {
          w.f64(r.VmnFrames[j].Time);
          w.u32(r.VmnFrames[j].Sample.Flags);
          for (int c = 0; c < MaxVmnChannels; ++c) w.f32(r.VmnFrames[j].Sample.Value[c]);
          w.zeros(4);
        } else {
          w.f64(r.IabFrames[j].Time);
          w.u32(r.IabFrames[j].Sample.Flags);
          w.f32(r.IabFrames[j].Sample.Current);
        }
      }
      put(framesAt + size * static_cast<uint64_t>(k));
    }
  };
  buf.assign(8, 0);
  ByteWriter v(buf.data(), 8);
  v.i32(RecordFileVersion);
  v.i32(r.ChannelCount);
  put(0);
  side(r.VmnStarts, 8, 19575020, true);
  side(r.IabStarts, 710775020, 730350028, false);
  ok = ::close(fd) == 0 && ok;
  return ok;
}

bool MakeFiles(const std::filesystem::path& xrw, const std::filesystem::path& srw) {
  return MadeInChild([&] {
    auto records = std::make_unique<TRecordData>();
    recgen::FillRecordData(TwelveHourParams(), *records);
    TResultList results;
    const RawWriteResult r = WriteSavedState(*records, results, TSavedSettings{}, xrw);
    if (!r.ok) std::fprintf(stderr, "%s\n", r.message.c_str());
    return r.ok && WriteSparseSrw(*records, srw);
  });
}

// The peak memory of a fresh process that opens the .srw; negative on failure.
double SrwOpenPeakMiB(const std::filesystem::path& srw) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    double peak = -1;
    {
      auto records = std::make_unique<TRecordData>();
      TResultList results;
      TSavedSettings settings;
      if (ReadSavedState(srw, *records, results, settings, true).ok() && records->VmnStarts.FrameCount == TwelveHours)
        peak = PeakMiB();
    }
    if (write(fds[1], &peak, sizeof peak) != sizeof peak) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  double peak = -1;
  if (read(fds[0], &peak, sizeof peak) != sizeof peak) peak = -1;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return peak;
}

void BM_ReadSavedState(benchmark::State& state) {
  static auto records = std::make_unique<TRecordData>();
  static TResultList results;
  TSavedSettings settings;
  ReadSavedState(g_file, *records, results, settings, false);
  for (auto _ : state) {
    const RawReadResult r = ReadSavedState(g_file, *records, results, settings, false);
    if (!r.ok() || records->VmnStarts.FrameCount != TwelveHours) {
      state.SkipWithError(("read failed: " + r.message).c_str());
      break;
    }
    benchmark::DoNotOptimize(records->VmnFrames[TwelveHours - 1].Sample.Value[Channels - 1]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(g_fileSize));
  state.counters["peak_MiB"] = PeakMiB();
}

// The reader fills record data committed by the reads before: the reference reads into a buffer
// committed likewise.
void BM_PlainRead(benchmark::State& state) { RunPlainReadProcess(state, g_file, g_fileSize, true); }

void PrintRatio(const TimesReporter& times) {
  const double r = times.Seconds("BM_ReadSavedState");
  const double p = times.Seconds("BM_PlainRead");
  if (r == 0 || p == 0) return;
  std::printf("\nfile: %.1f MiB, %d frames of %d channels and the Iab side\n", static_cast<double>(g_fileSize) / 1048576.0,
              TwelveHours, Channels);
  std::printf("reference (plain read): %s\n", kPlainReadReference);
  std::printf("reader %.1f ms, plain read %.1f ms (medians of the repetitions): ratio %.2f (goal: within 2)\n", r * 1e3,
              p * 1e3, r / p);
}

}  // namespace

BENCHMARK(BM_ReadSavedState)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const BenchFolder folder;
  if (!folder.ok()) return 1;
  g_file = folder.path() / "twelve-hours.xrw";
  const std::filesystem::path srw = folder.path() / "twelve-hours.srw";
  int status = 1;
  if (MakeFiles(g_file, srw)) {
    g_fileSize = std::filesystem::file_size(g_file);
    std::printf("peak memory of a process opening the 12-hour .srw (image %.1f MiB): %.1f MiB\n",
                static_cast<double>(SrwFileSize) / 1048576.0, SrwOpenPeakMiB(srw));
    std::printf("peak memory before the reads: %.1f MiB\n", PeakMiB());
    TimesReporter reporter(PrintRatio);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    status = 0;
  } else {
    std::fprintf(stderr, "cannot generate the 12-hour files\n");
  }
  benchmark::Shutdown();
  return status;
}
