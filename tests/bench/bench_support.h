// What the benchmarks share: the list sizes they run at, and a console report
// that keeps each benchmark's time so that main() can print its ratios against
// the yardsticks run in the same run. The figures themselves are each
// benchmark's own.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace devicesieve {

// 1,000, 100,000 and 1,000,000 lines, timed in milliseconds: BENCHMARK(...)->Apply(ListSizes).
inline void ListSizes(benchmark::internal::Benchmark* benchmark) {
  benchmark->Arg(1'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
}

// Keeps each benchmark's processor time per iteration, the best of its
// repetitions: on a shared machine that is steadier than the time on the clock.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0 || run.error_occurred)
        continue;
      const double time = run.GetAdjustedCPUTime();
      const auto [kept, added] = times_.try_emplace(run.benchmark_name(), time);
      if (!added)
        kept->second = std::min(kept->second, time);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The time of the benchmark by its full name ("BM_Load/1000/real_time"), in
  // its own unit; nothing when it did not run or failed.
  std::optional<double> Time(const std::string& name) const {
    const auto found = times_.find(name);
    if (found == times_.end())
      return std::nullopt;
    return found->second;
  }

  // Prints measured / yardstick against its limit; nothing when either is missing.
  void PrintRatio(const std::string& measured, const std::string& yardstick, double limit) const {
    PrintRatio(measured + " / " + yardstick, Time(measured), Time(yardstick), limit);
  }

  void PrintRatio(const std::string& label, std::optional<double> measured,
                  std::optional<double> yardstick, double limit) const {
    if (!measured || !yardstick || *yardstick <= 0)
      return;
    std::printf("%s = %.2f (at most %g)\n", label.c_str(), *measured / *yardstick, limit);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace devicesieve
