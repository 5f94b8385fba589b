// A console reporter that also prints, at the end, how a benchmark of ours compares with a bare
// baseline: "ratio BM_Import/BM_BareInsert: 1.234 (goal <= 1.5)".
//
// A baseline that does little besides disk writes swings with the disk from run to run, so one
// pair of runs says little. Each benchmark's fastest repetition is kept (best of N), and with
// --benchmark_enable_random_interleaving the repetitions of ours and of the baseline take turns,
// so that a slow spell of the machine meets both alike. The ratio of the medians follows, for a
// figure that one lucky run does not make:
//   build/bench/interchange_bench --benchmark_filter='BM_BareInsert|BM_Import/'
//       --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
// (one command line).
// Names are compared without their arguments ("BM_Import/100000" is "BM_Import").
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tallyglass::bench {

struct Ratio {
  std::string Ours;
  std::string Bare;
  std::string Goal;  // as printed, for example "1.5"
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::vector<Ratio> ratios) : ratios_(std::move(ratios)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      std::string name = run.benchmark_name();
      name = name.substr(0, name.find('/'));
      times_[name].push_back(run.GetAdjustedRealTime());
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const Ratio& r : ratios_) {
      auto ours = times_.find(r.Ours);
      auto bare = times_.find(r.Bare);
      if (ours == times_.end() || bare == times_.end()) continue;
      const double best = Least(bare->second), middle = Median(bare->second);
      if (best <= 0 || middle <= 0) continue;
      std::printf("ratio %s/%s: %.3f (goal <= %s); median over median %.3f, %zu and %zu runs\n",
                  r.Ours.c_str(), r.Bare.c_str(), Least(ours->second) / best, r.Goal.c_str(),
                  Median(ours->second) / middle, ours->second.size(), bare->second.size());
    }
  }

 private:
  static double Least(const std::vector<double>& xs) { return *std::ranges::min_element(xs); }
  static double Median(std::vector<double> xs) {
    std::ranges::sort(xs);
    const std::size_t n = xs.size();
    return n % 2 ? xs[n / 2] : (xs[n / 2 - 1] + xs[n / 2]) / 2;
  }

 private:
  std::vector<Ratio> ratios_;
  std::map<std::string, std::vector<double>> times_;  // every run's time, by name without arguments
};

// main() of a benchmark program whose end reports these ratios.
inline int RunWithRatios(int argc, char** argv, std::vector<Ratio> ratios) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(std::move(ratios));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace tallyglass::bench
