// The cost of one badge image at scale 1 and 2: the emblem resampled into the
// disc plus both count discs. Prints badge.render.us.s60 and .s120 (microseconds
// per image) and fails when a rendering allocates anything beyond its image.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <string>

#include "badge/badge_render.h"
#include "badge/logo.h"

namespace {

std::atomic<long> allocations{0};

}  // namespace

void* operator new(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

const pemra::Logo& emblem() {
  static const pemra::Logo logo = [] {
    auto l = pemra::loadEmblem();
    if (!l) {
      std::fprintf(stderr, "emblem: %s\n", l.error().c_str());
      std::exit(1);
    }
    return *l;
  }();
  return logo;
}

void renderBadge(benchmark::State& state) {
  const int S = static_cast<int>(state.range(0));
  for (auto _ : state) {
    pemra::BadgeImage img = pemra::renderBadgeImage(emblem(), S, 3, 12);
    benchmark::DoNotOptimize(img.data());
  }
}
BENCHMARK(renderBadge)->Arg(60)->Arg(120)->Unit(benchmark::kMicrosecond);

// Collects each run's time per image and prints it as the suite's figure.
class FigureReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
      const double us = r.GetAdjustedRealTime();  // in the benchmark's unit
      const std::string arg = r.benchmark_name().substr(r.benchmark_name().find('/') + 1);
      char line[96];
      std::snprintf(line, sizeof line, "badge.render.us.s%s %.1f us\n", arg.c_str(), us);
      figures += line;
    }
  }
  std::string figures;
};

// One image per call: a rendering must not allocate anything else.
bool allocatesOnlyItsImage() {
  (void)emblem();
  for (int S : {60, 120}) {
    const long before = allocations.load();
    pemra::BadgeImage img = pemra::renderBadgeImage(emblem(), S, 150, 12);
    const long made = allocations.load() - before;
    if (made != 1) {
      std::fprintf(stderr, "badge.render at %d px made %ld allocations, want 1\n", S, made);
      return false;
    }
    // The red disc's colour under its "99": a real image came out.
    const std::uint8_t* px = &img[4 * (static_cast<std::size_t>(S - 12) + S * 4)];
    if (px[2] != 229 || px[3] != 255) {
      std::fprintf(stderr, "badge.render at %d px drew no red disc\n", S);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!allocatesOnlyItsImage()) return 1;
  benchmark::Initialize(&argc, argv);
  FigureReporter reporter;
  // The table goes to standard error; standard output holds only the figures.
  reporter.SetOutputStream(&std::cerr);
  reporter.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::fputs(reporter.figures.c_str(), stdout);
  return 0;
}
