// The cost of one badge image at scale 1 and 2: the emblem resampled into the
// disc plus both count discs. Prints badge.render.us.s60 and .s120 (microseconds
// per image), badge.render.speedup.s60 and .s120 (the direct reference's time
// over the shipped time), and fails when a rendering allocates anything beyond
// its image or differs from the reference.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>

#include "badge/badge_reference.h"
#include "badge/badge_render.h"
#include "badge/emblem_data.h"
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

const RgbaImage& straightEmblem() {
  static const RgbaImage pic = [] {
    auto p = decodePng({kEmblemPng, kEmblemPngSize});
    if (!p) bench::fail("emblem: " + p.error());
    return *p;
  }();
  return pic;
}

void Reference(benchmark::State& state) {
  const int S = static_cast<int>(state.range(0));
  for (auto _ : state) {
    BadgeImage img = reference::badge(straightEmblem(), emblem().crop, S, 3, 12);
    benchmark::DoNotOptimize(img.data());
  }
}
BENCHMARK(Reference)->Arg(60)->Arg(120);

// One image per call, a real image in it and the reference's bytes, or the
// figures mean nothing.
void checkRendering() {
  (void)emblem();
  (void)straightEmblem();
  for (int S : {60, 120})
    for (auto [p, q] : {std::pair{0, 0}, {3, 12}, {150, 0}, {0, 7}, {42, 150}})
      if (renderBadgeImage(emblem(), S, p, q) !=
          reference::badge(straightEmblem(), emblem().crop, S, p, q))
        bench::fail("the badge differs from its reference at " + std::to_string(S) + " px");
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
  auto time = [&](const std::string& name) {
    auto it = times.find(name);
    if (it == times.end() || it->second <= 0) pemra::bench::fail("no time for " + name);
    return it->second;
  };
  using pemra::bench::Target;
  for (const char* s : {"60", "120"}) {
    pemra::bench::printFigure(std::string("badge.render.us.s") + s,
                              time(std::string("Render/") + s) / 1000.0, "us",
                              Target::none("no speed target; one allocation per image, checked"));
    pemra::bench::printFigure(
        std::string("badge.render.speedup.s") + s,
        time(std::string("Reference/") + s) / time(std::string("Render/") + s), "x",
        Target::none("the direct reference's time over the shipped"));
  }
  return pemra::bench::exitStatus();
}
