// Importing a one-device repair file (what Linkscout has hivemend do) into hive stores of 5,000,
// 10,000 and 20,000 keys, against a plain copy of the same store (read it whole, write it whole)
// in the same run. Goals: the 20,000-key import within 2 s, and the time growing with the store's
// size, not faster: 20,000 keys within 5x of 5,000 (a linear import gives about 4x).
//
//   ./build/bench/hivestore_bench

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "HiveStore.h"

namespace {

namespace fs = std::filesystem;

const int kSizes[] = {5000, 10000, 20000};

fs::path g_folder;

fs::path StorePath(int keys) { return g_folder / ("HKLM-" + std::to_string(keys) + ".reg"); }
fs::path RepairPath() { return g_folder / "repair.reg"; }

// A store of `keys` keys: converters under the devices key, each with its parameter key, as
// the store of a workshop that saw many of them.
void WriteStore(int keys) {
  std::ofstream out(StorePath(keys), std::ios::binary);
  out << "Windows Registry Editor Version 5.00\n";
  for (int i = 0; i < keys / 2; ++i) {
    char serial[16];
    std::snprintf(serial, sizeof serial, "FT%06d", i);
    const std::string device =
        std::string("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_0403&PID_6001\\") + serial;
    out << "\n[" << device << "]\n\"Service\"=\"ftdi_sio\"\n";
    out << "\n[" << device << "\\Device Parameters]\n\"ConfigData\"=dword:00000014\n\"PortName\"=\"ttyUSB0\"\n";
  }
  if (!out.flush()) throw std::runtime_error("cannot write the store");
}

void BM_Import(benchmark::State& state) {
  const fs::path store = StorePath(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // The same repair each time: the store is rewritten to the same text.
    platform::HiveStore::Import(RepairPath(), store);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(store)));
  state.counters["peak_MiB"] = PeakMiB();
}

void BM_PlainCopy(benchmark::State& state) {
  const fs::path store = StorePath(static_cast<int>(state.range(0)));
  const fs::path copy = g_folder / "copy.reg";
  const auto size = fs::file_size(store);
  std::vector<char> buffer(size);
  for (auto _ : state) {
    std::FILE* in = std::fopen(store.c_str(), "rb");
    if (!in || std::fread(buffer.data(), 1, size, in) != size) state.SkipWithError("read failed");
    if (in) std::fclose(in);
    std::FILE* out = std::fopen(copy.c_str(), "wb");
    if (!out || std::fwrite(buffer.data(), 1, size, out) != size) state.SkipWithError("write failed");
    if (out && std::fclose(out) != 0) state.SkipWithError("close failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void PrintRatios(const TimesReporter& times) {
  const double small = times.Seconds("BM_Import", "5000");
  const double large = times.Seconds("BM_Import", "20000");
  const double copy = times.Seconds("BM_PlainCopy", "20000");
  if (small == 0 || large == 0 || copy == 0) return;
  std::printf("\nimport into 20,000 keys %.1f ms: %.3f of the 2 s goal (goal: within 1)\n", large * 1e3, large / 2.0);
  std::printf("20,000 keys against 5,000: ratio %.2f (goal: within 5; a quadratic import gives 16)\n", large / small);
  std::printf("import against a plain copy of the 20,000-key store (%.1f ms): ratio %.1f\n", copy * 1e3, large / copy);
}

}  // namespace

BENCHMARK(BM_Import)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainCopy)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const BenchFolder folder;
  if (!folder.ok()) return 1;
  g_folder = folder.path();
  const int status = RunBenchmarks(
      [] {
        for (const int keys : kSizes) WriteStore(keys);
        std::ofstream(RepairPath(), std::ios::binary)
            << "Windows Registry Editor Version 5.00\r\n\r\n"
               "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_0403&PID_6001\\FT000123\\Device "
               "Parameters]\r\n\"ConfigData\"=dword:00000010";
        std::printf("stores: %.1f MiB at 20,000 keys\n", static_cast<double>(fs::file_size(StorePath(20000))) / 1048576.0);
      },
      PrintRatios);
  benchmark::Shutdown();
  return status;
}
