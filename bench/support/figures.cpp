#include "support/figures.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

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

void printFigure(const std::string& name, double value, const std::string& unit) {
  std::printf("%s %.1f %s\n", name.c_str(), value, unit.c_str());
  std::fflush(stdout);
}

void fail(const std::string& why) {
  std::fprintf(stderr, "benchmark check failed: %s\n", why.c_str());
  std::exit(1);
}

}  // namespace pemra::bench
