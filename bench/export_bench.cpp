// The raw text export of the 12-hour, 10-channel pair (one start of 4,320,000 frames) into the
// temporary folder, side by side with a reference that writes the same lines with the same
// formats through std::to_chars (the digits printf gives in the C locale) into a buffer written
// to the file in 1 MB pieces. Prints the ratio of the two times; the goal is 1.5.
//
// The reference knows that Iab frame j is the current of Vmn frame j (the pair is generated
// aligned) and formats each second's date and time once; the export searches the current and
// writes through a SaveFile. Both files are compared once before the timing.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "DateTime.h"
#include "ExportCore.h"
#include "RecordGenerator.h"
#include "TwelveHours.h"

namespace {

// Times the program's raw text export of the generated 12-hour pair against a reference that
// writes the same rows with std::to_chars into a buffer flushed to the file in pieces of about 1
// MiB. main makes a temporary folder, and the setup passed to RunBenchmarks fills g_records,
// writes both files once and compares them byte for byte, printing a warning if they differ. Both
// benchmarks rely on that setup having run, since they use g_records and read their file's size
// after timing. PrintRatio then divides the export's median time by the reference's.
std::unique_ptr<TRecordData> g_records;
std::filesystem::path g_folder;

void BM_RawExport(benchmark::State& state) {
  const std::filesystem::path path = g_folder / "export.txt";
  for (auto _ : state) WriteRawExport(*g_records, 0, 0.0, path);
  // Bytes processed come from the size of the last file written, times the iteration count.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(std::filesystem::file_size(path)));
  state.counters["peak_MiB"] = PeakMiB();
}

// A single write may take fewer bytes than asked, so it loops; an error or a zero-byte write ends
// it with false.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool Reference(const TRecordData& records, const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  constexpr size_t piece = size_t{1} << 20;
  // The 4096 spare bytes hold the row that crosses the 1 MiB mark, because the flush only happens
  // after a whole row.
  std::vector<char> buffer(piece + 4096);
  char* p = buffer.data();
  char* const end = buffer.data() + buffer.size();
  bool ok = true;
  // Once a write fails, ok stays false and the && skips later writes, but the buffer is still
  // emptied so filling can go on.
  auto flush = [&] {
    ok = ok && WriteAll(fd, buffer.data(), static_cast<size_t>(p - buffer.data()));
    p = buffer.data();
  };
  auto text = [&](const char* s, size_t n) {
    std::memcpy(p, s, n);
    p += n;
  };
  const int channels = records.VmnStarts.Starts[0].ChannelCount;
  static constexpr char header[] = "Date;Time (ms);PPS Current;Current (mA)";
  text(header, sizeof header - 1);
  for (int k = 1; k <= channels; ++k) {
    // 21 is the length of ";PPS channel;Channel ", which has no terminator to count.
    text(";PPS channel;Channel ", 21);
    p = std::to_chars(p, end, k).ptr;
    text(" (mV)", 5);
  }
  text("\r\n", 2);
  int64_t second = -1;
  std::string date;
  const int32_t n = records.VmnStarts.StartFrameCount[0];
  for (int32_t j = 0; j < n; ++j) {
    const auto v = records.VmnFrames[j];
    const TIabFrame& i = records.IabFrames[j];
    const platform::TTimeStamp stamp = platform::DateTimeToTimeStamp(v.Time);
    // The date prefix is rebuilt only when this whole-second key changes; e.g. Date 2 and Time
    // 5,500 give 2 × 86400 + 5 = 172,805, so every frame in that second reuses the cached string.
    const int64_t s = int64_t{stamp.Date} * 86400 + stamp.Time / 1000;
    if (s != second) {
      date = platform::DateToStr(v.Time) + " " + platform::TimeToStr(v.Time) + ";";
      second = s;
    }
    text(date.data(), date.size());
    // The time column is the frame index times 10, so frame 3 writes 30.
    p = std::to_chars(p, end, int64_t{j} * 10).ptr;
    *p++ = ';';
    // Bit 0 of the Iab flags gives the PPS Current column.
    p = std::to_chars(p, end, i.Sample.Flags & 1).ptr;
    *p++ = ';';
    p = std::to_chars(p, end, static_cast<double>(i.Sample.Current), std::chars_format::fixed, 2).ptr;
    // The Vmn frame's PPS bit is written again in front of each channel's value.
    const int pps = v.Sample.Flags & 1;
    for (int c = 0; c < channels; ++c) {
      *p++ = ';';
      p = std::to_chars(p, end, pps).ptr;
      *p++ = ';';
      p = std::to_chars(p, end, static_cast<double>(v.Sample.Value[c]), std::chars_format::fixed, 3).ptr;
    }
    text("\r\n", 2);
    // The check comes after a complete row, so no row is split across two writes.
    if (static_cast<size_t>(p - buffer.data()) >= piece) flush();
  }
  flush();
  // The file is closed even after a failed write; success needs both a clean close and no failed
  // write.
  return ::close(fd) == 0 && ok;
}

void BM_Reference(benchmark::State& state) {
  const std::filesystem::path path = g_folder / "reference.txt";
  for (auto _ : state)
    if (!Reference(*g_records, path)) {
      state.SkipWithError("reference write failed");
      break;
    }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(std::filesystem::file_size(path)));
}

// Reads both files in 1 MiB blocks and calls them equal only if each pair of reads returns the
// same count and the same bytes, until both reach their end; a file that cannot be opened makes
// the result false.
bool SameFiles(const std::filesystem::path& a, const std::filesystem::path& b) {
  FILE* fa = std::fopen(a.c_str(), "rb");
  FILE* fb = std::fopen(b.c_str(), "rb");
  bool same = fa && fb;
  std::vector<char> ba(1 << 20), bb(1 << 20);
  while (same) {
    const size_t na = std::fread(ba.data(), 1, ba.size(), fa);
    const size_t nb = std::fread(bb.data(), 1, bb.size(), fb);
    same = na == nb && std::memcmp(ba.data(), bb.data(), na) == 0;
    if (na == 0) break;
  }
  if (fa) std::fclose(fa);
  if (fb) std::fclose(fb);
  return same;
}

void PrintRatio(const TimesReporter& times) {
  const double e = times.Seconds("BM_RawExport");
  const double r = times.Seconds("BM_Reference");
  // A zero time means that benchmark has no result, so nothing is printed.
  if (e == 0 || r == 0) return;
  std::printf("\nexport %.0f ms, reference %.0f ms (medians of the repetitions): ratio %.2f (goal: within 1.5)\n",
              e * 1e3, r * 1e3, e / r);
}

}  // namespace

BENCHMARK(BM_RawExport)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Reference)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const BenchFolder folder;
  if (!folder.ok()) return 1;
  g_folder = folder.path();
  const int status = RunBenchmarks(
      [] {
        g_records = std::make_unique<TRecordData>();
        recgen::FillRecordData(TwelveHourParams(), *g_records);
        // Both files are written and compared once here, before any timing.
        WriteRawExport(*g_records, 0, 0.0, g_folder / "export.txt");
        if (!Reference(*g_records, g_folder / "reference.txt")) throw std::runtime_error("reference write failed");
        if (!SameFiles(g_folder / "export.txt", g_folder / "reference.txt"))
          std::printf("WARNING: the export and the reference differ\n");
        std::printf("file: %.1f MiB, %d frames of %d channels\n",
                    static_cast<double>(std::filesystem::file_size(g_folder / "export.txt")) / 1048576.0, TwelveHours,
                    Channels);
      },
      PrintRatio);
  benchmark::Shutdown();
  return status;
}
