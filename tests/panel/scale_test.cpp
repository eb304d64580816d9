// The display scale chosen at start, the metrics derived from it, and the
// work areas with their fallbacks.
#include <gtest/gtest.h>

#include "context/metrics.h"
#include "panel/screen_geometry.h"
#include "platform/fake/fake_windows.h"

namespace pemra::test {
namespace {

TEST(Scale, MetricsByScale) {
  struct {
    double s;
    int cardW, cardPad, rowH, cardGap, headH, margin;
    int fonts[5];
    double cornerR;
    int floatSize;
  } cases[] = {
      {1.0, 360, 14, 46, 14, 44, 14, {-15, -13, -11, -14, -10}, 16, 60},
      {1.25, 450, 18, 58, 18, 55, 18, {-19, -17, -14, -18, -13}, 20, 75},
      {1.5, 540, 21, 69, 21, 66, 21, {-23, -20, -17, -22, -16}, 24, 90},
      {2.0, 720, 28, 92, 28, 88, 28, {-31, -27, -23, -29, -21}, 32, 120},
  };
  for (const auto& c : cases) {
    UiMetrics m = uiMetricsFor(c.s);
    EXPECT_EQ(m.uiScale, c.s);
    EXPECT_EQ(m.cardW, c.cardW) << c.s;
    EXPECT_EQ(m.cardPad, c.cardPad) << c.s;
    EXPECT_EQ(m.rowH, c.rowH) << c.s;
    EXPECT_EQ(m.cardGap, c.cardGap) << c.s;
    EXPECT_EQ(m.headH, c.headH) << c.s;
    EXPECT_EQ(m.panelMargin, c.margin) << c.s;
    EXPECT_EQ(m.titleFontH, c.fonts[0]) << c.s;
    EXPECT_EQ(m.rowFontH, c.fonts[1]) << c.s;
    EXPECT_EQ(m.smallFontH, c.fonts[2]) << c.s;
    EXPECT_EQ(m.glyphFontH, c.fonts[3]) << c.s;
    EXPECT_EQ(m.pillFontH, c.fonts[4]) << c.s;
    EXPECT_EQ(m.cornerR, c.cornerR) << c.s;
    EXPECT_EQ(m.floatSize, c.floatSize) << c.s;
  }
  // Before the scale is applied at start the base values hold.
  UiMetrics base;
  EXPECT_EQ(base.titleFontH, -16);
  EXPECT_EQ(base.cardW, 360);
  EXPECT_EQ(base.floatSize, 60);
}

TEST(Scale, ChosenFromTheScreensDotsPerInch) {
  struct {
    int dpi;
    double scale;
  } cases[] = {{96, 1.0},  {120, 1.25}, {144, 1.5}, {192, 2.0},
               {288, 3.0}, {72, 1.0},   {384, 1.0}, {0, 1.0}};
  for (auto c : cases) {
    fake::FakeScreen screen;
    screen.setDpi(c.dpi);
    UiMetrics m = uiMetricsForScreen(screen);
    EXPECT_EQ(m.uiScale, c.scale) << c.dpi;
    EXPECT_EQ(m.cardW, uiMetricsFor(c.scale).cardW) << c.dpi;
  }
}

TEST(Scale, AwarenessAskedOfTheScreen) {
  fake::FakeScreen screen;
  enableDPIAwareness(screen);
  EXPECT_EQ(screen.awarenessCalls(), 1);
}

TEST(WorkArea, FallsBackWhenTheSystemCannotTell) {
  fake::FakeScreen screen;
  EXPECT_EQ(getWorkArea(screen), (rect{0, 0, 1920, 1040}));
  screen.setSystemWorkArea({0, 0, 1280, 984});
  EXPECT_EQ(getWorkArea(screen), (rect{0, 0, 1280, 984}));
  screen.setSystemWorkArea({});  // the query failed
  EXPECT_EQ(getWorkArea(screen), (rect{0, 0, 1920, 1040}));
  screen.setSystemWorkArea({10, 10, 0, 500});  // a right edge of 0 counts as failed
  EXPECT_EQ(getWorkArea(screen), (rect{0, 0, 1920, 1040}));
}

TEST(WorkArea, AtTheCursorOrThePrimary) {
  fake::FakeScreen screen;
  screen.setSystemWorkArea({0, 0, 1600, 860});
  screen.setMonitors(
      {{{0, 0, 1600, 900}, {0, 0, 1600, 860}}, {{1600, 0, 3520, 1080}, {1600, 0, 3520, 1040}}});
  screen.setCursor({2000, 500});
  EXPECT_EQ(workAreaAtCursor(screen), (rect{1600, 0, 3520, 1040}));
  screen.setCursor({5000, 5000});  // nearest: the second monitor
  EXPECT_EQ(workAreaAtCursor(screen), (rect{1600, 0, 3520, 1040}));
  screen.setMonitors({});
  EXPECT_EQ(workAreaAtCursor(screen), (rect{0, 0, 1600, 860}));
}

TEST(WorkArea, ForAWindow) {
  fake::FakeScreen screen;
  screen.setSystemWorkArea({0, 0, 1600, 860});
  platform::WindowEvents events;
  fake::FakeWindow w({"C", "Pemra", 0, 0, 60, 60, true}, events);
  EXPECT_EQ(workAreaForWindow(screen, nullptr), (rect{0, 0, 1600, 860}));
  EXPECT_EQ(workAreaForWindow(screen, &w), (rect{0, 0, 1600, 860}));  // monitor unknown
  w.monitorArea = rect{1600, 0, 3520, 1040};
  EXPECT_EQ(workAreaForWindow(screen, &w), (rect{1600, 0, 3520, 1040}));
  w.destroy();
  EXPECT_EQ(workAreaForWindow(screen, &w), (rect{0, 0, 1600, 860}));
}

}  // namespace
}  // namespace pemra::test
