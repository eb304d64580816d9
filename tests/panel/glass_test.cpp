// The glass layer: the figures of single pixels, the hover band, and the
// shipped (fast) layer against the direct per-pixel reference, bit for bit.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "context/metrics.h"
#include "panel/glass.h"
#include "panel/glass_reference.h"

namespace pemra {
namespace {

struct image {
  int w, h;
  std::vector<std::uint8_t> px;
  image(int w_, int h_) : w(w_), h(h_), px(static_cast<std::size_t>(w_) * h_ * 4, 0xCD) {}
  std::array<int, 4> at(int x, int y) const {
    const std::uint8_t* p =
        &px[4 * (static_cast<std::size_t>(x) + static_cast<std::size_t>(w) * y)];
    return {p[0], p[1], p[2], p[3]};
  }
};

image drawn(int w, int h, const std::vector<glassCard>& cards, const UiMetrics& m,
            const hoverState& hover = {}) {
  image img(w, h);
  redrawGlass(img.px, w, h, cards, m, hover);
  return img;
}

TEST(GlassAlpha, SoftEdgeOfOnePixel) {
  struct {
    double d;
    int alpha;
  } cases[] = {{0.0, 0},   {-0.5, 108}, {-1.0, 217}, {-1.5, 217},
               {-40, 217}, {-0.25, 54}, {0.001, -1}, {3.0, -1}};
  for (auto c : cases) EXPECT_EQ(glassAlpha(c.d), c.alpha) << "d=" << c.d;
}

TEST(Glass, CardEdgeHeaderAndBodyPixels) {
  UiMetrics m;  // scale 1 as fixed at start
  m = uiMetricsFor(1.0);
  const int top = 14, h = 208;
  image img = drawn(388, 236, {{"approval", top, h}}, m);
  EXPECT_EQ(img.at(180, top), (std::array<int, 4>{0, 0, 0, 0}));  // the edge itself
  EXPECT_EQ(cardSDF(m, top, h, 180, top), 0.0);
  EXPECT_EQ(img.at(180, top + 1), (std::array<int, 4>{142, 76, 8, 217}));
  EXPECT_EQ(img.at(180, top + 100), (std::array<int, 4>{217, 217, 217, 217}));
  EXPECT_EQ(img.at(0, top + 100), (std::array<int, 4>{0, 0, 0, 0}));  // left edge, distance 0
  EXPECT_EQ(img.at(1, top + 100)[3], 217);
  EXPECT_EQ(img.at(180, top - 1), (std::array<int, 4>{0, 0, 0, 0}));  // the margin above
  // The right-hand 2 x panelMargin stay transparent: the card spans 0 to cardW.
  for (int x = 360; x < 388; ++x) EXPECT_EQ(img.at(x, top + 100)[3], 0) << x;
}

TEST(Glass, HoverBandCoversOneRowOfOneCard) {
  UiMetrics m = uiMetricsFor(1.0);
  std::vector<glassCard> cards{{"approval", 14, 208}, {"notice", 236, 208}};
  image img = drawn(388, 458, cards, m, {"notice", 2});
  const int top = 236;
  const std::array<int, 4> accent{154, 82, 9, 235}, fill{195, 183, 169, 195};
  for (int dy = 130; dy < 190; ++dy) {
    bool inBand = dy >= 138 && dy <= 179;
    EXPECT_EQ(img.at(5, top + dy) == accent, inBand) << dy;
    EXPECT_EQ(img.at(13, top + dy) == accent, inBand) << dy;
    EXPECT_EQ(img.at(14, top + dy) == fill, inBand) << dy;
    EXPECT_EQ(img.at(355, top + dy) == fill, inBand) << dy;
    EXPECT_NE(img.at(4, top + dy), accent);
    EXPECT_NE(img.at(356, top + dy), fill);
  }
  // The approval card's same rows carry no band.
  EXPECT_EQ(img.at(100, 14 + 150), (std::array<int, 4>{217, 217, 217, 217}));
  // The close glyph (row -2) gives no band anywhere.
  image closeHover = drawn(388, 458, cards, m, {"notice", -2});
  image none = drawn(388, 458, cards, m, {});
  EXPECT_EQ(closeHover.px, none.px);
}

// The shipped layer against the reference over layouts, scales and hovers.
struct layoutCase {
  const char* name;
  double scale;
  std::vector<int> rows;  // rows per card; cards stacked as the layout does
  hoverState hover;
};

std::vector<glassCard> stacked(const UiMetrics& m, const std::vector<int>& rows, int* total) {
  const char* keys[] = {"approval", "notice", "news", "status"};
  std::vector<glassCard> cards;
  int y = m.panelMargin;
  *total = 2 * m.panelMargin;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    int n = rows[i];
    int h = m.rowH * std::min(n, 6) + m.headH + (n > 6 ? 42 : 26);
    cards.push_back({keys[i % 4], y, h});
    y += h + m.cardGap;
    *total += h + (i > 0 ? m.cardGap : 0);
  }
  return cards;
}

void expectSameAsReference(int w, int h, const std::vector<glassCard>& cards, const UiMetrics& m,
                           const hoverState& hover, const std::string& what) {
  image fast(w, h), ref(w, h);
  redrawGlass(fast.px, w, h, cards, m, hover);
  reference::glass(ref.px, w, h, cards, m, hover);
  ASSERT_EQ(fast.px.size(), ref.px.size());
  if (fast.px == ref.px) return;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (fast.at(x, y) != ref.at(x, y)) {
        auto f = fast.at(x, y), r = ref.at(x, y);
        FAIL() << what << ": first difference at (" << x << ", " << y << "): " << f[0] << ","
               << f[1] << "," << f[2] << "," << f[3] << " against " << r[0] << "," << r[1] << ","
               << r[2] << "," << r[3];
      }
}

TEST(Glass, SameAsReferenceOverLayoutsScalesAndHovers) {
  std::vector<layoutCase> cases{
      {"one card", 1.0, {3}, {}},
      {"three cards", 1.0, {3, 2, 1}, {"notice", 1}},
      {"seven rows", 1.0, {7}, {"approval", 5}},
      {"status", 1.0, {1}, {"approval", 0}},
      {"close hover", 1.25, {2, 4}, {"approval", -2}},
      {"scale 1.25", 1.25, {3, 2, 1}, {"news", 0}},
      {"scale 1.5", 1.5, {6, 1, 8}, {"approval", 2}},
      {"scale 2", 2.0, {3, 2, 1}, {"notice", 0}},
      {"scale 1.1", 1.1, {2, 3}, {"notice", 2}},
      {"scale 2.7", 2.7, {1, 1, 1}, {"news", 0}},
      {"scale 3", 3.0, {4}, {"approval", 3}},
      {"hover of a hidden card", 1.0, {2}, {"news", 0}},
  };
  for (const auto& c : cases) {
    UiMetrics m = uiMetricsFor(c.scale);
    int total = 0;
    auto cards = stacked(m, c.rows, &total);
    expectSameAsReference(2 * m.panelMargin + m.cardW, total, cards, m, c.hover, c.name);
  }
}

TEST(Glass, SameAsReferenceForOddGeometry) {
  UiMetrics m = uiMetricsFor(1.0);
  UiMetrics small = m;
  small.cornerR = 0.6;  // a radius below one pixel
  UiMetrics narrow = m;
  narrow.cardW = 21;  // a card narrower than its two corners
  struct {
    const char* name;
    UiMetrics m;
    int w, h;
    std::vector<glassCard> cards;
  } cases[] = {
      {"touching cards", m, 388, 300, {{"approval", 0, 120}, {"notice", 120, 120}}},
      {"overlapping cards", m, 388, 300, {{"approval", 10, 150}, {"notice", 100, 150}}},
      {"card cut by the image", m, 200, 90, {{"approval", -30, 100}, {"notice", 80, 100}}},
      {"flat card", m, 388, 40, {{"approval", 5, 10}}},
      {"small radius", small, 388, 236, {{"approval", 14, 208}}},
      {"narrow card", narrow, 60, 100, {{"approval", 10, 80}}},
  };
  for (const auto& c : cases) {
    expectSameAsReference(c.w, c.h, c.cards, c.m, {"approval", 0}, c.name);
    expectSameAsReference(c.w, c.h, c.cards, c.m, {}, c.name);
  }
}

TEST(AlphaRepair, SameAsReferenceWithPaintedPixels) {
  UiMetrics m = uiMetricsFor(1.25);
  int total = 0;
  auto cards = stacked(m, {3, 2, 1}, &total);
  int w = 2 * m.panelMargin + m.cardW;
  image glass(w, total);
  redrawGlass(glass.px, w, total, cards, m, {});
  // A renderer that paints some colour bytes, sometimes with the glass's own
  // values, and leaves alpha as it likes.
  std::mt19937 rng(7);
  std::vector<std::uint8_t> painted = glass.px;
  for (std::size_t i = 0; i < painted.size(); i += 4) {
    switch (rng() % 8) {
      case 0:
        painted[i] ^= 0x40;
        break;
      case 1:
        painted[i + 2] = 0xFF, painted[i + 3] = 0;
        break;
      case 2:
        painted[i + 3] = 17;
        break;  // alpha changed only: not painted
      default:
        break;
    }
  }
  std::vector<std::uint8_t> fast = painted, ref = painted;
  alphaRepair(fast, glass.px);
  reference::repair(ref, glass.px);
  EXPECT_EQ(fast, ref);
  // Painted pixels became opaque, the others are glass again.
  for (std::size_t i = 0; i < fast.size(); i += 4) {
    bool colourChanged = std::memcmp(&painted[i], &glass.px[i], 3) != 0;
    if (colourChanged) {
      EXPECT_EQ(fast[i + 3], 255);
    } else {
      EXPECT_EQ(0, std::memcmp(&fast[i], &glass.px[i], 4));
    }
  }
}

}  // namespace
}  // namespace pemra
