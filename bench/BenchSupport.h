#pragma once
// Helpers shared by the benchmark programs: peak memory, and a console reporter that keeps the
// real time of every run so that a program can print its comparison with the reference at the end.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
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

// Runs a program (argv[0] a path, or a name looked up in PATH) with its standard output to
// `outFd` (-1: /dev/null) and waits for it. The seconds it took from the spawn to its end, or a
// negative value when it could not run or did not end with status 0.
inline double RunProgramSeconds(const std::vector<std::string>& args, int outFd = -1) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  extern char** environ;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

#ifdef PLAINREAD_PROGRAM
// The reference reader: the file read whole by plainread, a small program of its own (as fast as
// the machine's own tools), into fresh pages, or with `committed` into a buffer it has filled
// once already. The seconds of its open and read as it measured them, without its start-up;
// negative when it failed.
inline double PlainReadSeconds(const std::filesystem::path& file, bool committed) {
  int out[2];
  if (::pipe(out) != 0) return -1;
  std::vector<std::string> args = {PLAINREAD_PROGRAM, file.string()};
  if (committed) args.push_back("again");
  const double ran = RunProgramSeconds(args, out[1]);
  ::close(out[1]);
  char text[64] = {};
  size_t have = 0;
  for (ssize_t n; have + 1 < sizeof text && (n = ::read(out[0], text + have, sizeof text - 1 - have)) > 0;)
    have += static_cast<size_t>(n);
  ::close(out[0]);
  return ran < 0 ? -1 : std::strtod(text, nullptr);
}

inline const char* kPlainReadReference = "plainread, a reader program of its own (plain read calls, one buffer)";

// A benchmark body timing the reference reader (register it with UseManualTime).
inline void RunPlainReadProcess(benchmark::State& state, const std::filesystem::path& file, size_t size,
                                bool committed) {
  for (auto _ : state) {
    const double seconds = PlainReadSeconds(file, committed);
    if (seconds < 0) {
      state.SkipWithError("the reference reader failed");
      break;
    }
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
#endif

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

  // a / b, or not a number (printed "nan") when either did not run: a 0 would read as a goal met.
  static double Ratio(double a, double b) {
    return a > 0 && b > 0 ? a / b : std::numeric_limits<double>::quiet_NaN();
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
