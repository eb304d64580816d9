// The cost of one badge image at scale 1 and 2: the emblem resampled into the
// disc plus both count discs. Prints badge.render.us.s60 and .s120 (microseconds
// per image) and fails when a rendering allocates anything beyond its image.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "badge/badge_render.h"
#include "badge/logo.h"
#include "support/figures.h"

namespace {

std::atomic<long> allocations{0};

}  // namespace

// Counting every allocation of the program shows what one rendering makes.
void* operator new(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace pemra {
namespace {

const Logo& emblem() {
  static const Logo logo = [] {
    auto l = loadEmblem();
    if (!l) bench::fail("emblem: " + l.error());
    return *l;
  }();
  return logo;
}

void Render(benchmark::State& state) {
  const int S = static_cast<int>(state.range(0));
  for (auto _ : state) {
    BadgeImage img = renderBadgeImage(emblem(), S, 3, 12);
    benchmark::DoNotOptimize(img.data());
  }
}
BENCHMARK(Render)->Arg(60)->Arg(120);

// One image per call and a real image in it, or the figures mean nothing.
void checkRendering() {
  (void)emblem();
  for (int S : {60, 120}) {
    const long before = allocations.load();
    BadgeImage img = renderBadgeImage(emblem(), S, 150, 12);
    const long made = allocations.load() - before;
    if (made != 1)
      bench::fail("a rendering at " + std::to_string(S) + " px made " + std::to_string(made) +
                  " allocations, not 1");
    // Above its "99" the red disc shows its own colour.
    const std::uint8_t* px = &img[4 * (static_cast<std::size_t>(S - 12) + S * 4)];
    if (px[2] != 229 || px[3] != 255) bench::fail("no red disc at " + std::to_string(S) + " px");
  }
}

}  // namespace
}  // namespace pemra

int main(int argc, char** argv) {
  pemra::checkRendering();
  auto times = pemra::bench::runAll(argc, argv);
  for (const char* s : {"60", "120"}) {
    auto it = times.find(std::string("Render/") + s);
    if (it == times.end()) pemra::bench::fail(std::string("no time for Render/") + s);
    pemra::bench::printFigure(std::string("badge.render.us.s") + s, it->second / 1000.0, "us");
  }
  return 0;
}
