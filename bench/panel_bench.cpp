// The per-pixel work of one panel redraw (glass layer, glass copy, alpha
// repair) for three cards at scale 1 and 2, against the direct reference and
// against one plain fill plus one copy of the same buffer (the memory floor).
// Prints panel.redraw.speedup.s1/.s2 (reference time over shipped time) and
// panel.redraw.floor_ratio.s1/.s2 (shipped time over fill-plus-copy time).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "context/metrics.h"
#include "panel/glass.h"
#include "panel/glass_reference.h"
#include "support/figures.h"

namespace pemra {
namespace {

struct scene {
  UiMetrics m;
  int w = 0, h = 0;
  std::vector<glassCard> cards;
  hoverState hover{"notice", 1};
};

// Three cards as the layout stacks them: 3 pending items, 2 notices, 1 news.
scene threeCards(double scale) {
  scene s;
  s.m = uiMetricsFor(scale);
  const char* keys[] = {"approval", "notice", "news"};
  int rows[] = {3, 2, 1};
  int y = s.m.panelMargin;
  s.h = 2 * s.m.panelMargin;
  for (int i = 0; i < 3; ++i) {
    int ch = s.m.rowH * rows[i] + s.m.headH + 26;
    s.cards.push_back({keys[i], y, ch});
    y += ch + s.m.cardGap;
    s.h += ch + (i > 0 ? s.m.cardGap : 0);
  }
  s.w = 2 * s.m.panelMargin + s.m.cardW;
  return s;
}

void shipped(const scene& s, std::vector<std::uint8_t>& img, std::vector<std::uint8_t>& glass) {
  redrawGlass(img, s.w, s.h, s.cards, s.m, s.hover);
  std::memcpy(glass.data(), img.data(), img.size());
  alphaRepair(img, glass);
}

void referenceRedraw(const scene& s, std::vector<std::uint8_t>& img,
                     std::vector<std::uint8_t>& glass) {
  reference::glass(img, s.w, s.h, s.cards, s.m, s.hover);
  std::memcpy(glass.data(), img.data(), img.size());
  reference::repair(img, glass);
}

double scaleOf(const benchmark::State& state) { return state.range(0) / 100.0; }

void Shipped(benchmark::State& state) {
  scene s = threeCards(scaleOf(state));
  std::vector<std::uint8_t> img(std::size_t(s.w) * s.h * 4), glass(img.size());
  for (auto _ : state) {
    shipped(s, img, glass);
    benchmark::DoNotOptimize(img.data());
    benchmark::ClobberMemory();
  }
}

void Reference(benchmark::State& state) {
  scene s = threeCards(scaleOf(state));
  std::vector<std::uint8_t> img(std::size_t(s.w) * s.h * 4), glass(img.size());
  for (auto _ : state) {
    referenceRedraw(s, img, glass);
    benchmark::DoNotOptimize(img.data());
    benchmark::ClobberMemory();
  }
}

void FillAndCopy(benchmark::State& state) {
  scene s = threeCards(scaleOf(state));
  std::vector<std::uint8_t> img(std::size_t(s.w) * s.h * 4), copy(img.size());
  std::uint8_t v = 0;
  for (auto _ : state) {
    std::memset(img.data(), ++v, img.size());
    benchmark::ClobberMemory();
    std::memcpy(copy.data(), img.data(), img.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(Shipped)->Arg(100)->Arg(200);
BENCHMARK(Reference)->Arg(100)->Arg(200);
BENCHMARK(FillAndCopy)->Arg(100)->Arg(200);

// The fast path must give the reference's bytes, or its figures mean nothing.
void checkSameAsReference() {
  for (double scale : {1.0, 2.0}) {
    scene s = threeCards(scale);
    for (const hoverState& hover :
         {hoverState{}, hoverState{"notice", 1}, hoverState{"approval", -2}}) {
      s.hover = hover;
      std::vector<std::uint8_t> a(std::size_t(s.w) * s.h * 4), b(a.size()), ga(a.size()),
          gb(a.size());
      shipped(s, a, ga);
      referenceRedraw(s, b, gb);
      if (a != b)
        bench::fail("panel glass differs from its reference at scale " + std::to_string(scale));
    }
  }
}

}  // namespace
}  // namespace pemra

int main(int argc, char** argv) {
  pemra::checkSameAsReference();
  auto t = pemra::bench::runAll(argc, argv);
  auto ratio = [&](const std::string& a, const std::string& b) {
    if (!t.count(a) || !t.count(b) || t[b] <= 0)
      pemra::bench::fail("missing run " + a + " or " + b);
    return t[a] / t[b];
  };
  using pemra::bench::Target;
  // At least 30 times the reference's speed, and within 10 times the memory floor.
  for (const char* s : {"1", "2"}) {
    const std::string arg = std::string(s) + "00";
    pemra::bench::printFigure(std::string("panel.redraw.speedup.s") + s,
                              ratio("Reference/" + arg, "Shipped/" + arg), "x",
                              Target::atLeast(30));
    pemra::bench::printFigure(std::string("panel.redraw.floor_ratio.s") + s,
                              ratio("Shipped/" + arg, "FillAndCopy/" + arg), "x",
                              Target::atMost(10));
  }
  return pemra::bench::exitStatus();
}
