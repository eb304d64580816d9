// The panel's geometry and its place on the screen, through the real Panel
// over the fake windows and screen.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "panel/glass.h"
#include "panel/glass_reference.h"
#include "panel/panel_fixture.h"

namespace pemra::test {
namespace {

using Layout = PanelFixture;

TEST_F(Layout, WorkedExampleOneCardThenTwo) {
  panel->panelUpdate(items(3), true);
  auto v = panel->snapshot();
  ASSERT_EQ(v.visible.size(), 1u);
  EXPECT_EQ(v.visible[0].h, 208);
  EXPECT_EQ(v.visible[0].top, 14);
  EXPECT_EQ(v.where, (panelRect{1522, 794, 388, 236}));
  EXPECT_TRUE(v.shown);
  EXPECT_TRUE(panel->panelVisible());

  panel->noticeUpdate(items(1), true);
  v = panel->snapshot();
  ASSERT_EQ(v.visible.size(), 2u);
  EXPECT_EQ(v.visible[0].key, "approval");
  EXPECT_EQ(v.visible[1].key, "notice");
  EXPECT_EQ(v.visible[1].h, 116);
  EXPECT_EQ(v.visible[0].top, 14);
  EXPECT_EQ(v.visible[1].top, 236);
  EXPECT_EQ(v.where.panelH, 366);
  EXPECT_EQ(v.where.panelY, 1040 - 366 - 10);
}

TEST_F(Layout, ShowHidesWaitsDrawsShowsAndKeepsTheBadgeAbove) {
  int sleepsBefore = t.fake.clock->sleeps;
  auto before = t.fake.clock->now();
  panel->panelUpdate(items(2), true);
  auto calls = win->calls();
  ASSERT_EQ(calls, (std::vector<std::string>{"hide", "update", "show"}));
  EXPECT_GE(t.fake.clock->now() - before, std::chrono::milliseconds(40));
  EXPECT_GT(t.fake.clock->sleeps, sleepsBefore);
  EXPECT_EQ(badge->raised, 1);

  // Without show it redraws in place and keeps the visibility.
  win->clearCalls();
  panel->panelUpdate(items(3), false);
  EXPECT_EQ(win->calls(), (std::vector<std::string>{"update"}));
  EXPECT_EQ(badge->raised, 1);
  EXPECT_TRUE(win->visible());
}

TEST_F(Layout, SevenRowsAreSixteenPixelsTallerThanSix) {
  panel->panelUpdate(items(6), false);
  EXPECT_EQ(panel->snapshot().visible[0].h, 346);
  panel->panelUpdate(items(7), false);
  auto v = panel->snapshot();
  EXPECT_EQ(v.visible[0].h, 362);
  EXPECT_EQ(v.visible[0].hit.size(), 6u);  // six rows drawn
}

TEST_F(Layout, StatusCardAloneWhenAskedToShowNothing) {
  panel->relayout(true);
  auto v = panel->snapshot();
  ASSERT_EQ(v.visible.size(), 1u);
  const cardSec& s = v.visible[0];
  EXPECT_EQ(s.key, "status");
  EXPECT_EQ(s.title, "Pemra");
  EXPECT_EQ(s.titles, (std::vector<std::string>{"现在没有待办，也没有未读公告"}));
  EXPECT_EQ(s.subs, (std::vector<std::string>{"上次检查 09:00"}));
  EXPECT_EQ(s.urls, (std::vector<std::string>{t.app.links.portalBase + "/portal/mine.html"}));
  EXPECT_EQ(s.h, 116);
  EXPECT_EQ(v.where.panelW, 388);
  EXPECT_EQ(v.where.panelH, 144);
  EXPECT_TRUE(v.shown);

  // A later layout with a real card empties the status card again.
  panel->panelUpdate(items(1), false);
  v = panel->snapshot();
  ASSERT_EQ(v.visible.size(), 1u);
  EXPECT_EQ(v.visible[0].key, "approval");
}

TEST_F(Layout, NothingToShowWithoutShowHidesThePanel) {
  panel->panelUpdate(items(1), true);
  ASSERT_TRUE(panel->panelVisible());
  panel->panelUpdate({}, false);
  EXPECT_FALSE(panel->panelVisible());
  EXPECT_FALSE(win->visible());
  EXPECT_TRUE(panel->snapshot().visible.empty());
}

TEST_F(Layout, PlacedOnTheMonitorUnderTheMouse) {
  struct {
    const char* name;
    std::vector<fake::FakeScreen::Monitor> monitors;
    point cursor;
    panelRect expected;
  } cases[] = {
      {"second monitor",
       {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}, {{1920, 0, 3840, 1080}, {1920, 0, 3840, 1050}}},
       {2500, 300},
       {3840 - 388 - 10, 1050 - 236 - 10, 388, 236}},
      {"work area smaller than the panel",
       {{{0, 0, 300, 200}, {100, 50, 300, 200}}},
       {10, 10},
       {100, 50, 388, 236}},
      {"no monitor: the primary work area", {}, {10, 10}, {1522, 794, 388, 236}},
  };
  for (const auto& c : cases) {
    t.fake.screen->setMonitors(c.monitors);
    t.fake.screen->setCursor(c.cursor);
    panel->panelUpdate(items(3), true);
    EXPECT_EQ(panel->snapshot().where, c.expected) << c.name;
    auto frames = win->frames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().topLeft, (point{c.expected.panelX, c.expected.panelY})) << c.name;
  }
}

TEST_F(Layout, FrameIsTheGlassOfTheVisibleCards) {
  panel->panelUpdate(items(3), true);
  panel->noticeUpdate(items(2), true);
  panel->newsUpdate(items(1), true);
  auto v = panel->snapshot();
  auto frames = win->frames();
  ASSERT_FALSE(frames.empty());
  const auto& f = frames.back();
  ASSERT_EQ(f.width, v.where.panelW);
  ASSERT_EQ(f.height, v.where.panelH);
  // The fake renderer paints nothing, so the repaired image is the glass itself.
  std::vector<glassCard> cards;
  for (const auto& c : v.visible) cards.push_back({c.key, c.top, c.h});
  std::vector<std::uint8_t> expected(f.pixels.size());
  reference::glass(expected, f.width, f.height, cards, t.app.ui, {});
  EXPECT_EQ(f.pixels, expected);
}

TEST_F(Layout, BufferKeptForTheSameSizeAndReplacedForAnother) {
  panel->panelUpdate(items(2), false);
  int made = t.fake.windows->surfacesMade;
  panel->panelUpdate(items(2), false);
  panel->relayout(false);
  EXPECT_EQ(t.fake.windows->surfacesMade, made);
  panel->panelUpdate(items(3), false);
  EXPECT_EQ(t.fake.windows->surfacesMade, made + 1);
  EXPECT_EQ(win->frames().back().height, 236);
}

TEST_F(Layout, BufferWithoutPixelsDrawsNothing) {
  t.fake.windows->surfacesWithoutPixels = true;
  panel->panelUpdate(items(2), true);
  EXPECT_TRUE(win->frames().empty());
  EXPECT_TRUE(panel->panelVisible());  // the layout itself went on
}

class LayoutWithoutWindow : public PanelFixture {
 protected:
  LayoutWithoutWindow() { startWindow = false; }
};

TEST_F(LayoutWithoutWindow, GivesUpWhenTheWindowNeverComesAndKeepsTheData) {
  t.fake.windows->failCreate = true;
  panel->startPanel();
  // The window task tries once and then waits without a window.
  for (int i = 0; i < 5000 && t.fake.windows->creates == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(t.fake.windows->creates, 1);
  panel->panelUpdate(items(2), true);
  EXPECT_FALSE(panel->panelVisible());
  EXPECT_EQ(panel->snapshot().visible.size(), 1u);  // rows kept for the next layout
}

TEST_F(LayoutWithoutWindow, FirstFillStartsTheWindowItself) {
  panel->panelUpdate(items(2), true);
  // The window may come after the layout gave up; the next one draws it.
  auto w = adoptedWindow();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->spec.title, "Pemra");
  EXPECT_EQ(w->spec.width, 360);
  EXPECT_EQ(w->spec.height, 200);
  EXPECT_FALSE(w->spec.visible);
  panel->relayout(true);
  EXPECT_TRUE(w->visible());
  EXPECT_FALSE(w->frames().empty());
}

}  // namespace
}  // namespace pemra::test
