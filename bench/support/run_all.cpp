// The part of the figures that runs Google Benchmark: only the programs that
// register benchmarks link it.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "support/figures.h"

namespace pemra::bench {
namespace {

class Collector : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.error_occurred || r.iterations == 0) continue;
      times[r.benchmark_name()] = r.GetAdjustedRealTime() * multiplier(r.time_unit);
    }
  }
  std::map<std::string, double> times;

 private:
  static double multiplier(benchmark::TimeUnit u) {
    switch (u) {
      case benchmark::kSecond:
        return 1e9;
      case benchmark::kMillisecond:
        return 1e6;
      case benchmark::kMicrosecond:
        return 1e3;
      default:
        return 1;
    }
  }
};

}  // namespace

std::map<std::string, double> runAll(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Collector c;
  benchmark::RunSpecifiedBenchmarks(&c);
  benchmark::Shutdown();
  return c.times;
}

}  // namespace pemra::bench
