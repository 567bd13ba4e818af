#pragma once
// Helpers shared by the benchmark programs: peak memory, and a console reporter that keeps the
// real time of every run so that a program can print its comparison with the reference at the end.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <stdlib.h>
#include <string>
#include <utility>
#include <vector>

// Peak resident memory of the process so far, in MiB.
inline double PeakMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

// A private temporary folder for a benchmark's files, removed with them when it goes.
class BenchFolder {
 public:
  BenchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ravelin-bench-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
    else std::fprintf(stderr, "cannot create a temporary folder\n");
  }
  ~BenchFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;
  bool ok() const { return !path_.empty(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The reference of the record readers: the whole file read into a buffer that is committed once
// (like the record data), every iteration.
inline void RunPlainRead(benchmark::State& state, const std::filesystem::path& file, size_t size) {
  static std::vector<unsigned char> buffer;
  buffer.resize(size);
  for (auto _ : state) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    size_t have = 0;
    while (fd >= 0 && have < size) {
      const ssize_t n = ::read(fd, buffer.data() + have, size - have);
      if (n <= 0) break;
      have += static_cast<size_t>(n);
    }
    if (fd >= 0) ::close(fd);
    if (have != size) {
      state.SkipWithError("short read");
      break;
    }
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
  state.counters["peak_MiB"] = PeakMiB();
}

// Prints what the console reporter prints, keeps the seconds per iteration of every run by
// function name and arguments, and calls summary after the last run.
class TimesReporter : public benchmark::ConsoleReporter {
 public:
  using Times = std::map<std::pair<std::string, std::string>, std::vector<double>>;
  explicit TimesReporter(std::function<void(const TimesReporter&)> summary) : summary_(std::move(summary)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (!r.error_occurred && r.iterations > 0 && r.run_type == Run::RT_Iteration)
        times_[{r.run_name.function_name, r.run_name.args}].push_back(r.real_accumulated_time /
                                                                      static_cast<double>(r.iterations));
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (summary_) summary_(*this);
  }

  // Median seconds per iteration of a benchmark (with these arguments), or 0 when it did not run.
  double Seconds(const std::string& function, const std::string& args = "") const {
    auto it = times_.find({function, args});
    if (it == times_.end() || it->second.empty()) return 0;
    std::vector<double> v = it->second;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  }
  const Times& All() const { return times_; }

 private:
  std::function<void(const TimesReporter&)> summary_;
  Times times_;
};

// Runs `prepare` (which may throw), then the registered benchmarks, and hands their times to
// `summary`. Exit status 1, with the reason on standard error, when anything failed.
inline int RunBenchmarks(const std::function<void()>& prepare,
                         const std::function<void(const TimesReporter&)>& summary) {
  try {
    if (prepare) prepare();
    TimesReporter reporter(summary);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
