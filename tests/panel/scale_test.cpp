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

// A monitor of another scale gets the sizes of its own scale; the start-time
// sizes stay untouched (the same object's values) when the scale is theirs or
// the monitor cannot tell.
TEST(Scale, SizesForAMonitorOfAnotherScale) {
  struct {
    double start;
    int dpi;
    double want;
  } cases[] = {
      {1.0, 96, 1.0},   {1.0, 144, 1.5}, {1.5, 96, 1.0},   {1.5, 144, 1.5},
      {1.25, 192, 2.0}, {1.0, 0, 1.0},   {1.5, 0, 1.5},    {2.0, 72, 1.0},
      {1.0, 384, 1.0},  {1.0, 288, 3.0}, {1.0, 120, 1.25},
  };
  for (const auto& c : cases) {
    UiMetrics start = uiMetricsFor(c.start);
    start.cardW += 1;  // marks the start-time object: kept only when nothing changes
    UiMetrics got = metricsForMonitor(start, c.dpi);
    EXPECT_EQ(got.uiScale, c.want) << c.start << " at " << c.dpi;
    const UiMetrics want = c.want == c.start ? start : uiMetricsFor(c.want);
    EXPECT_EQ(got.cardW, want.cardW) << c.start << " at " << c.dpi;
    EXPECT_EQ(got.rowH, want.rowH) << c.start << " at " << c.dpi;
    EXPECT_EQ(got.titleFontH, want.titleFontH) << c.start << " at " << c.dpi;
    EXPECT_EQ(got.floatSize, want.floatSize) << c.start << " at " << c.dpi;
    EXPECT_EQ(got.cornerR, want.cornerR) << c.start << " at " << c.dpi;
  }
}

TEST(Scale, FactorForDotsPerInch) {
  struct {
    int dpi;
    double want;
  } cases[] = {{96, 1.0},  {120, 1.25}, {144, 1.5}, {168, 1.75}, {192, 2.0},
               {288, 3.0}, {289, 1.0},  {95, 1.0},  {0, 1.0},    {-96, 1.0}};
  for (auto c : cases) EXPECT_EQ(scaleForDpi(c.dpi), c.want) << c.dpi;
}

// The taskbar's edge from a monitor's full extent and work area, and the
// corner the panel (388 x 236) opens in next to it.
TEST(TaskbarCorner, FromTheWorkAreaAgainstTheMonitor) {
  const rect full{0, 0, 1920, 1080};
  struct {
    const char* name;
    rect bounds, work;
    TaskbarEdge edge;
    point corner;
  } cases[] = {
      {"bottom", full, {0, 0, 1920, 1040}, TaskbarEdge::Bottom, {1522, 794}},
      {"top", full, {0, 40, 1920, 1080}, TaskbarEdge::Top, {1522, 50}},
      {"left", full, {62, 0, 1920, 1080}, TaskbarEdge::Left, {72, 834}},
      {"right", full, {0, 0, 1858, 1080}, TaskbarEdge::Right, {1460, 834}},
      {"hidden taskbar", full, full, TaskbarEdge::Bottom, {1522, 834}},
      {"second monitor, top",
       {1920, -200, 3840, 880},
       {1920, -152, 3840, 880},
       TaskbarEdge::Top,
       {3442, -142}},
      {"second monitor, left",
       {-1280, 0, 0, 1024},
       {-1200, 0, 0, 1024},
       TaskbarEdge::Left,
       {-1190, 778}},
      {"a bar at the top and a wider one at the bottom: the wider gap",
       full,
       {0, 30, 1920, 1032},
       TaskbarEdge::Bottom,
       {1522, 786}},
      {"a bar at the bottom and a wider one at the top",
       full,
       {0, 60, 1920, 1050},
       TaskbarEdge::Top,
       {1522, 70}},
      {"top bar smaller than the panel",
       {0, 0, 300, 200},
       {0, 40, 300, 200},
       TaskbarEdge::Top,
       {0, 40}},
      {"left bar narrower than the panel",
       {0, 0, 300, 200},
       {60, 0, 300, 200},
       TaskbarEdge::Left,
       {60, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(taskbarEdge(c.bounds, c.work), c.edge) << c.name;
    EXPECT_EQ(panelCorner(c.bounds, c.work, 388, 236), c.corner) << c.name;
  }
}

}  // namespace
}  // namespace pemra::test
