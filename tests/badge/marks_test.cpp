// The state marks: in place of the badge's counts and over the corner of a
// picture, premultiplied, and nowhere outside their square.
#include "badge/marks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "badge/badge.h"
#include "badge/badge_render.h"
#include "badge/logo.h"
#include "support/test_app.h"

namespace pemra {
namespace {

const Logo& emblem() {
  static const Logo logo = *loadEmblem();
  return logo;
}

using Pixel = std::array<int, 4>;  // b, g, r, a

Pixel at(const BadgeImage& img, int S, int x, int y) {
  const std::uint8_t* p = &img[4 * (static_cast<std::size_t>(x) + S * y)];
  return {p[0], p[1], p[2], p[3]};
}

int countIf(const BadgeImage& img, int S, const std::function<bool(Pixel)>& f) {
  int n = 0;
  for (int y = 0; y < S; ++y)
    for (int x = 0; x < S; ++x) n += f(at(img, S, x, y));
  return n;
}

// Straight colour of an opaque-enough premultiplied pixel.
bool near(Pixel p, int r, int g, int b) {
  if (p[3] < 250) return false;
  return std::abs(p[2] - r) < 14 && std::abs(p[1] - g) < 14 && std::abs(p[0] - b) < 14;
}
bool red(Pixel p) { return near(p, 229, 57, 57); }
bool orange(Pixel p) { return near(p, 245, 159, 0); }
bool amber(Pixel p) { return near(p, 255, 194, 26); }
bool grey(Pixel p) { return near(p, 107, 114, 128); }

TEST(BadgeMark, StandsInForTheCountsAtTheRedDiscsPlace) {
  for (int S : {60, 120}) {
    const BadgeImage plain = renderBadgeImage(emblem(), S, 0, 0);
    const BadgeImage counts = renderBadgeImage(emblem(), S, 5, 3);
    ASSERT_GT(countIf(counts, S, red), 100);
    ASSERT_GT(countIf(counts, S, orange), 50);
    struct Case {
      StateMark mark;
      bool (*colour)(Pixel);
    } cases[] = {{StateMark::Warning, amber}, {StateMark::Offline, grey}};
    for (const auto& c : cases) {
      const BadgeImage img = renderBadgeImage(emblem(), S, 5, 3, c.mark);
      EXPECT_EQ(countIf(img, S, red), 0) << S;
      EXPECT_EQ(countIf(img, S, orange), 0) << S;
      // At the top right, about where the red disc is, and nowhere else.
      int inCorner = 0, elsewhere = 0;
      for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x) {
          if (!c.colour(at(img, S, x, y))) continue;
          (x >= S - 25 && y < 25 ? inCorner : elsewhere)++;
        }
      EXPECT_GT(inCorner, 80) << S;
      EXPECT_EQ(elsewhere, 0) << S;
      // Outside the mark's square the emblem is untouched.
      const MarkSquare q = badgeMarkSquare(S);
      for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x)
          if (x < q.x || y >= q.y + q.side)
            ASSERT_EQ(at(img, S, x, y), at(plain, S, x, y)) << x << "," << y;
      // Premultiplied: no colour byte above its alpha.
      EXPECT_EQ(countIf(img, S, [](Pixel p) { return p[0] > p[3] || p[1] > p[3] || p[2] > p[3]; }),
                0);
    }
    EXPECT_EQ(renderBadgeImage(emblem(), S, 5, 3, StateMark::None), counts);
  }
}

TEST(BadgeMark, TheWarningHasItsExclamationAndTheOfflineDiscItsBar) {
  const int S = 60;
  const BadgeImage warn = renderBadgeImage(emblem(), S, 0, 0, StateMark::Warning);
  const BadgeImage off = renderBadgeImage(emblem(), S, 0, 0, StateMark::Offline);
  const MarkSquare q = badgeMarkSquare(S);
  auto px = [&](const BadgeImage& img, double u, double v) {
    return at(img, S, static_cast<int>(q.x + u * q.side), static_cast<int>(q.y + v * q.side));
  };
  EXPECT_TRUE(near(px(warn, 0.5, 0.5), 59, 38, 0));   // the bar of "!"
  EXPECT_TRUE(near(px(warn, 0.5, 0.79), 59, 38, 0));  // its dot
  EXPECT_TRUE(amber(px(warn, 0.3, 0.75)));            // beside them
  EXPECT_TRUE(near(px(off, 0.5, 0.5), 255, 255, 255));
  EXPECT_TRUE(grey(px(off, 0.5, 0.3)));
}

TEST(StateMarkDrawing, ClipsAtTheImageAndLaysOverWhatIsThere) {
  const int w = 10, h = 8;
  std::vector<std::uint8_t> img(static_cast<std::size_t>(w) * h * 4, 0);
  for (std::size_t i = 0; i < img.size(); i += 4) img[i + 3] = img[i] = 100;  // half-blue
  const std::vector<std::uint8_t> before = img;
  drawStateMark(img, w, h, StateMark::Offline, 6, 4, 8);  // reaches past both edges
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = &img[4 * (static_cast<std::size_t>(y) * w + x)];
      if (x < 6 || y < 4) EXPECT_EQ(std::memcmp(p, &before[p - img.data()], 4), 0) << x << "," << y;
      EXPECT_LE(std::max({p[0], p[1], p[2]}), p[3]);
    }
  drawStateMark(img, w, h, StateMark::None, 0, 0, 10);
  drawStateMark(img, w, h, StateMark::Warning, 0, 0, 0);
  drawStateMark(img, w, h, StateMark::Warning, 50, 50, 10);  // outside altogether
}

TEST(BadgeMark, TheBadgeRedrawsWithTheMarkOfTheState) {
  test::TestApp t;
  Badge* badge = static_cast<Badge*>(t.app.badge.get());
  badge->startFloat();
  auto win = t.fake.windows->waitForWindow(kFloatClass);
  ASSERT_TRUE(win);
  win->deliver([](platform::WindowEvents&) {});
  badge->floatUpdate(4, 2);
  badge->floatState(PortalState::TokenInvalid);
  auto frame = win->frames().back();
  BadgeImage shown(frame.pixels.begin(), frame.pixels.end());
  EXPECT_EQ(shown, renderBadgeImage(emblem(), 60, 4, 2, StateMark::Warning));
  badge->floatState(PortalState::Ok);
  frame = win->frames().back();
  EXPECT_EQ(BadgeImage(frame.pixels.begin(), frame.pixels.end()),
            renderBadgeImage(emblem(), 60, 4, 2));
}

}  // namespace
}  // namespace pemra
