#pragma once
// Helpers shared by the benchmark programs: peak memory, and a console reporter that keeps the
// real time of every run so that a program can print its comparison with the reference at the end.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Peak resident memory of the process so far, in MiB.
inline double PeakMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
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
