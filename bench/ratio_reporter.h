// A console reporter that also prints, at the end, how a benchmark of ours compares with a bare
// baseline: "ratio BM_Import/BM_BareInsert: 1.234 (goal <= 1.5)".
//
// A baseline that does little besides disk writes swings with the disk from run to run, so one
// pair of runs says little. Each benchmark's fastest repetition is kept (best of N), and with
// --benchmark_enable_random_interleaving the repetitions of ours and of the baseline take turns,
// so that a slow spell of the machine meets both alike:
//   build/bench/interchange_bench --benchmark_filter='BareInsert|BM_Import$' \
//     --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
// Names are compared without their arguments ("BM_Import/100000" is "BM_Import").
#pragma once

#include <benchmark/benchmark.h>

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
      const double time = run.GetAdjustedRealTime();
      auto [at, added] = fastest_.try_emplace(name, time);
      if (!added && time < at->second) at->second = time;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const Ratio& r : ratios_) {
      auto ours = fastest_.find(r.Ours);
      auto bare = fastest_.find(r.Bare);
      if (ours == fastest_.end() || bare == fastest_.end() || bare->second <= 0) continue;
      std::printf("ratio %s/%s: %.3f (goal <= %s)\n", r.Ours.c_str(), r.Bare.c_str(),
                  ours->second / bare->second, r.Goal.c_str());
    }
  }

 private:
  std::vector<Ratio> ratios_;
  std::map<std::string, double> fastest_;  // by name without arguments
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
