// The badge window over the fake back end: its place, showing and hiding,
// the drag and the click, the menu and what each choice remembers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "badge/badge.h"
#include "badge/float_geometry.h"
#include "config/config.h"
#include "context/config_io.h"
#include "context/policy_io.h"
#include "context/settings.h"
#include "reminder/moment.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace pemra {
namespace {

using platform::WindowEvents;

// The panel as the badge sees it: whether it is shown, and what was asked of it.
class PanelSpy : public PanelPort {
 public:
  void panelUpdate(const std::vector<Item>&, bool show) override { reopened += show; }
  void noticeUpdate(const std::vector<Item>&, bool) override {}
  void newsUpdate(const std::vector<Item>&, bool) override {}
  void relayout(bool show) override {
    if (show) {
      ++shows;
      visible = true;
    }
  }
  void panelHide() override {
    ++hides;
    visible = false;
  }
  bool panelVisible() override { return visible; }
  std::atomic<bool> visible{false};
  std::atomic<int> shows{0}, hides{0}, reopened{0};
};

// The fake's windows, with surfaces that fail to come into being on demand.
class FailingSurfaces : public platform::Windows {
 public:
  explicit FailingSurfaces(std::unique_ptr<platform::Windows> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<platform::LayeredWindow> create(const platform::WindowSpec& spec,
                                                  platform::WindowEvents& events) override {
    return inner_->create(spec, events);
  }
  void runMessageLoop() override { inner_->runMessageLoop(); }
  std::unique_ptr<platform::Surface> newSurface(int width, int height) override {
    if (fail) throw std::runtime_error("no memory for the image");
    return inner_->newSurface(width, height);
  }
  std::atomic<bool> fail{false};

 private:
  std::unique_ptr<platform::Windows> inner_;
};

// Waits for something another task does; a few real seconds at most.
template <typename F>
bool eventually(F done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class BadgeWindow : public ::testing::Test {
 protected:
  BadgeWindow() {
    auto spy = std::make_unique<PanelSpy>();
    panel = spy.get();
    t.app.panel = std::move(spy);
    badge = static_cast<Badge*>(t.app.badge.get());
  }

  // Starts the window task and waits for its window and first image.
  std::shared_ptr<fake::FakeWindow> start() {
    badge->startFloat();
    auto win = t.fake.windows->waitForWindow(kFloatClass);
    EXPECT_TRUE(win);
    // The first image is given on the window's thread before its loop runs.
    win->deliver([](WindowEvents&) {});
    return win;
  }

  void press(fake::FakeWindow& win, point cursor) {
    t.fake.screen->setCursor(cursor);
    win.deliver([](WindowEvents& e) { e.onLeftDown({5, 5}); });
  }
  void moveTo(fake::FakeWindow& win, point cursor) {
    t.fake.screen->setCursor(cursor);
    win.deliver([](WindowEvents& e) { e.onMouseMove({5, 5}); });
  }
  void release(fake::FakeWindow& win) {
    win.deliver([](WindowEvents& e) { e.onLeftUp({5, 5}); });
  }

  Config saved() const { return decodeConfig(test::readFile(t.configFile())); }

  test::TestApp t;
  PanelSpy* panel = nullptr;
  Badge* badge = nullptr;
};

const rect kWork{0, 0, 1920, 1040};

TEST(FloatGeometry, Places) {
  struct Case {
    std::int64_t x, y;
    rect wa;
    point want;
  };
  const Case cases[] = {
      {0, 0, kWork, {1836, 540}},       // no saved place: 24 from the right, 440 above the bottom
      {5000, 300, kWork, {1860, 300}},  // too far right
      {-50, 2000, kWork, {0, 980}},     // left of and below the work area
      {0, 7, kWork, {0, 7}},            // one coordinate is enough for a saved place
      {1900,
       0,
       {0, 0, 40, 40},
       {-20, -20}},  // a work area smaller than the badge: upper limit wins
      {std::int64_t{1} << 40, -(std::int64_t{1} << 40), kWork, {1860, 0}},
  };
  for (const Case& c : cases) {
    const point p = floatPosIn(c.x, c.y, c.wa, 60);
    EXPECT_EQ(p, c.want) << c.x << "," << c.y;
  }
}

TEST(FloatGeometry, MenuOpensBelowUnlessThe124PixelsDoNotFit) {
  struct Case {
    int aboveBottom;  // from the badge's bottom edge to the work area's bottom edge
    MenuPlace want;
  };
  const Case cases[] = {
      {100, {{1896, 876}, true}},  // no room below: bottom edge 4 px above the badge
      {127, {{1896, 849}, true}},
      {128, {{1896, 916}, false}},  // exactly 124 + 4 px: fits below
      {200, {{1896, 844}, false}},  // top edge 4 px below the badge
  };
  for (const Case& c : cases) {
    const rect badgeRect{1836, 1040 - c.aboveBottom - 60, 1896, 1040 - c.aboveBottom};
    const MenuPlace got = floatMenuPlace(badgeRect, kWork);
    EXPECT_EQ(got.at, c.want.at) << c.aboveBottom;
    EXPECT_EQ(got.bottomAlign, c.want.bottomAlign) << c.aboveBottom;
  }
}

TEST_F(BadgeWindow, OpensVisibleAtTheDefaultPlaceWithItsFirstImage) {
  auto win = start();
  EXPECT_EQ(win->spec.className, "RavoFloatIcon");
  EXPECT_EQ(win->spec.title, "Pemra");
  EXPECT_EQ((point{win->spec.x, win->spec.y}), (point{1836, 540}));
  EXPECT_EQ(win->spec.width, 60);
  EXPECT_EQ(win->spec.height, 60);
  EXPECT_TRUE(win->spec.visible);
  auto frames = win->frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].topLeft, (point{1836, 540}));
  EXPECT_EQ(frames[0].width, 60);
  EXPECT_EQ(frames[0].pixels[4 * (30 + 60 * 30) + 3], 255);  // the emblem's centre
  EXPECT_TRUE(badge->floatShown());
}

TEST_F(BadgeWindow, SizeFollowsTheScale) {
  t.app.ui = uiMetricsFor(2.0);
  auto win = start();
  EXPECT_EQ(win->spec.width, 120);
  EXPECT_EQ((point{win->spec.x, win->spec.y}), (point{1920 - 120 - 24, 1040 - 120 - 440}));
  EXPECT_EQ(win->frames().at(0).width, 120);
}

TEST_F(BadgeWindow, SavedPlaceIsClampedIntoThePrimaryWorkArea) {
  t.app.cfg.FloatX = 5000;
  t.app.cfg.FloatY = 300;
  auto win = start();
  EXPECT_EQ((point{win->spec.x, win->spec.y}), (point{1860, 300}));
}

TEST_F(BadgeWindow, FloatOnFalseStillStartsVisible) {
  t.app.cfg.FloatOn = false;
  auto win = start();
  EXPECT_TRUE(win->spec.visible);
  EXPECT_TRUE(badge->floatShown());
}

TEST_F(BadgeWindow, StartsOnce) {
  auto win = start();
  badge->startFloat();
  win->deliver([](WindowEvents&) {});
  EXPECT_EQ(t.fake.windows->creates.load(), 1);
}

TEST_F(BadgeWindow, PressAndMoveUpTo3PixelsIsAClickBeyondIsADrag) {
  struct Case {
    std::vector<point> moves;  // cursor offsets from the press point
    bool drag;
  };
  const Case cases[] = {
      {{{3, 0}}, false}, {{{-3, 3}, {3, -3}}, false}, {{{4, 0}}, true},
      {{{0, -4}}, true}, {{{10, 0}, {0, 0}}, true},  // moved away and back: still a drag
  };
  auto win = start();
  const point press0{1850, 560};
  int clicks = 0;
  for (const Case& c : cases) {
    win->move(1836, 540, 60, 60);
    win->clearCalls();
    {
      std::lock_guard lk(t.app.stateMu);
      t.app.cfg.FloatX = t.app.cfg.FloatY = 0;
    }
    panel->visible = false;
    press(*win, press0);
    for (point m : c.moves) moveTo(*win, {press0.X + m.X, press0.Y + m.Y});
    release(*win);
    const point last = c.moves.back();
    const point placed{1836 + last.X, 540 + last.Y};
    EXPECT_EQ(win->countOf("capture"), 1);
    EXPECT_EQ(win->countOf("release"), 1);
    EXPECT_FALSE(win->captured());
    if (c.drag) {
      EXPECT_GE(win->countOf("move"), 1);
      EXPECT_EQ((point{win->windowRect().Left, win->windowRect().Top}), placed);
      std::lock_guard lk(t.app.stateMu);
      EXPECT_EQ((point{static_cast<int>(t.app.cfg.FloatX), static_cast<int>(t.app.cfg.FloatY)}),
                placed);
    } else {
      ++clicks;
      EXPECT_EQ(win->countOf("move"), 0);
      EXPECT_EQ(panel->shows.load(), clicks);
      std::lock_guard lk(t.app.stateMu);
      EXPECT_EQ(t.app.cfg.FloatX, 0);
    }
  }
  EXPECT_EQ(saved().FloatX, 1836);  // the last drag ended where it began, and was saved
}

TEST_F(BadgeWindow, DragFollowsTheScreenCursor) {
  auto win = start();
  press(*win, {1850, 560});
  moveTo(*win, {1700, 500});
  EXPECT_EQ((point{win->windowRect().Left, win->windowRect().Top}), (point{1686, 480}));
  moveTo(*win, {1702, 501});  // within 3 px of the last move, but the press made it a drag
  EXPECT_EQ((point{win->windowRect().Left, win->windowRect().Top}), (point{1688, 481}));
  release(*win);
}

TEST_F(BadgeWindow, DragHalfOffTheRightEdgeSnapsBackAndSavesTheSnappedPlace) {
  auto win = start();
  press(*win, {1850, 560});
  moveTo(*win, {1880, 560});
  EXPECT_EQ(win->windowRect().Left, 1866);
  release(*win);
  EXPECT_EQ((point{win->windowRect().Left, win->windowRect().Top}), (point{1860, 540}));
  EXPECT_EQ(saved().FloatX, 1860);
  EXPECT_EQ(saved().FloatY, 540);
}

TEST_F(BadgeWindow, DragUsesTheWorkAreaOfTheBadgesMonitor) {
  auto win = start();
  win->monitorArea = rect{1920, 0, 3840, 1040};
  press(*win, {1850, 560});
  moveTo(*win, {2500, 560});
  release(*win);
  EXPECT_EQ(saved().FloatX, 2486);
}

TEST_F(BadgeWindow, DragToTheTopLeftCornerIsReadBackAsTheDefaultPlace) {
  auto win = start();
  press(*win, {1850, 560});
  moveTo(*win, {14, 20});
  release(*win);
  const Config cfg = saved();
  EXPECT_EQ(cfg.FloatX, 0);
  EXPECT_EQ(cfg.FloatY, 0);
  EXPECT_EQ(badge->floatPos(), (point{1836, 540}));
}

TEST_F(BadgeWindow, ClickHidesAShownPanelAndOpensEveryCardOfAHiddenOne) {
  auto win = start();
  panel->visible = true;
  press(*win, {1850, 560});
  release(*win);
  EXPECT_EQ(panel->hides.load(), 1);
  EXPECT_EQ(panel->shows.load(), 0);
  EXPECT_EQ(t.log().find("悬浮球点击：打开卡片"), std::string::npos);

  press(*win, {1850, 560});
  release(*win);
  EXPECT_EQ(panel->shows.load(), 1);
  EXPECT_EQ(panel->reopened.load(), 1);  // closed cards open again
  EXPECT_NE(t.log().find("悬浮球点击：打开卡片"), std::string::npos);
}

TEST_F(BadgeWindow, ReleaseWithoutPressDoesNothing) {
  auto win = start();
  release(*win);
  EXPECT_EQ(win->countOf("release"), 1);
  EXPECT_EQ(panel->shows.load(), 0);
  EXPECT_EQ(panel->hides.load(), 0);
}

TEST_F(BadgeWindow, MenuHasItsCommandsWithTheSnoozeChoicesOrResume) {
  auto win = start();
  using Menu = std::vector<std::pair<int, std::string>>;
  const Menu free = {{1, "显示提示面板"},
                     {2, "立即检查"},
                     {5, "暂停弹出：1 小时"},
                     {6, "暂停弹出：到明天 08:00"},
                     {7, "暂停弹出：直到我恢复"},
                     {3, "隐藏悬浮图标（托盘里可再打开）"},
                     {4, "退出Pemra"}};
  const Menu snoozed = {{1, "显示提示面板"},
                        {2, "立即检查"},
                        {8, "恢复弹出"},
                        {3, "隐藏悬浮图标（托盘里可再打开）"},
                        {4, "退出Pemra"}};
  for (const Menu* want : {&free, &snoozed}) {
    win->deliver([](WindowEvents& e) { e.onRightUp({5, 5}); });
    auto menus = win->menus();
    ASSERT_FALSE(menus.empty());
    const auto& shown = menus.back();
    ASSERT_EQ(shown.size(), want->size());
    for (std::size_t i = 0; i < want->size(); ++i) {
      EXPECT_EQ(shown[i].command, (*want)[i].first);
      EXPECT_EQ(shown[i].text, (*want)[i].second);
    }
    std::lock_guard lk(t.app.stateMu);
    t.app.cfg.PopupSnoozeUntil = kSnoozeUntilResumed;
  }
  EXPECT_EQ(panel->shows.load(), 0);  // closed without a choice
}

TEST_F(BadgeWindow, SnoozeChoicesAreStoredWithTheirEndAndResumeClearsThem) {
  auto win = start();
  // The fake clock starts at 2026-11-28 09:00 local (01:00 UTC).
  const std::int64_t now = 1795827600;
  struct Case {
    int command;
    std::int64_t stored;
  } cases[] = {
      {5, now + 3600},
      {6, now + 23 * 3600},  // 2026-11-29 08:00
      {7, kSnoozeUntilResumed},
      {8, 0},
  };
  for (const Case& c : cases) {
    win->menuAnswer = c.command;
    win->deliver([](WindowEvents& e) { e.onRightUp({5, 5}); });
    std::lock_guard lk(t.app.stateMu);
    EXPECT_EQ(t.app.cfg.PopupSnoozeUntil, c.stored) << c.command;
  }
  EXPECT_NE(t.log().find("暂停弹出到 10:00"), std::string::npos);
  EXPECT_NE(t.log().find("暂停弹出到 明天 08:00"), std::string::npos);
  EXPECT_NE(t.log().find("暂停弹出，直到恢复"), std::string::npos);
  EXPECT_NE(t.log().find("恢复弹出"), std::string::npos);
}

TEST_F(BadgeWindow, MenuOpensAboveNearTheBottomAndBelowOtherwise) {
  auto win = start();
  struct Case {
    int top;  // the badge's top; the work area's bottom is 1040
    point at;
    bool bottomAlign;
  };
  // The menu of seven entries needs 217 px below the badge.
  const Case cases[] = {
      {1040 - 100 - 60, {1896, 876}, true},   // 100 px above the bottom
      {1040 - 200 - 60, {1896, 776}, true},   // 200 px above the bottom
      {1040 - 300 - 60, {1896, 744}, false},  // 300 px above the bottom
  };
  for (const Case& c : cases) {
    win->move(1836, c.top, 60, 60);
    win->deliver([](WindowEvents& e) { e.onRightUp({5, 5}); });
    const auto placed = win->menuPlaces().back();
    EXPECT_EQ(placed.at, c.at) << c.top;
    EXPECT_EQ(placed.bottomAlign, c.bottomAlign) << c.top;
  }
}

TEST_F(BadgeWindow, MenuCommandTwoChecksNowOnATaskOfItsOwn) {
  auto win = start();
  win->menuAnswer = 2;
  win->deliver([](WindowEvents& e) { e.onRightUp({5, 5}); });
  // Without a token the check fails; its log line shows that it ran.
  EXPECT_TRUE(eventually([&] { return t.log().find("检查失败") != std::string::npos; }));
}

TEST_F(BadgeWindow, MenuCommandOneShowsTheCardsKeepingClosedOnesClosed) {
  auto win = start();
  win->menuAnswer = 1;
  win->deliver([](WindowEvents& e) { e.onRightUp({5, 5}); });
  EXPECT_EQ(panel->shows.load(), 1);
  EXPECT_EQ(panel->reopened.load(), 0);
}

TEST_F(BadgeWindow, HideCommandThenACheckKeepsItHiddenUntilTheTrayEntry) {
  auto win = start();
  win->menuAnswer = 3;
  win->deliver([](WindowEvents& e) { e.onRightUp({5, 5}); });
  EXPECT_FALSE(win->visible());
  EXPECT_FALSE(badge->floatShown());
  EXPECT_EQ(saved().FloatOn, std::optional<bool>(false));

  const std::size_t framesBefore = win->frames().size();
  badge->floatUpdate(2, 0);  // a check finds items
  EXPECT_EQ(win->frames().size(), framesBefore + 1);
  EXPECT_FALSE(win->visible());

  badge->floatToggle();
  EXPECT_TRUE(win->visible());
  EXPECT_EQ(saved().FloatOn, std::optional<bool>(true));
  badge->floatToggle();
  EXPECT_FALSE(win->visible());
  EXPECT_EQ(saved().FloatOn, std::optional<bool>(false));
}

TEST_F(BadgeWindow, ABadgeAPolicyShowsCannotBeHiddenAndTheUsersChoiceStaysInTheFile) {
  test::writeFile(t.configFile(), R"({"float_on": false})");
  loadConfig(t.app);
  t.fake.policy->scopes = {{"HKLM", {{"ShowBadge", std::int64_t{1}}}, {}}};
  refreshPolicy(t.app, true);
  auto win = start();
  win->menuAnswer = 3;  // the badge's own hide command
  win->deliver([](WindowEvents& e) { e.onRightUp({5, 5}); });
  EXPECT_TRUE(win->visible());
  badge->floatToggle();  // the tray's entry
  EXPECT_TRUE(win->visible());
  badge->floatUpdate(2, 0);  // the user's hidden badge comes back with the counts
  EXPECT_TRUE(win->visible());
  changeSettings(t.app, [](Config& c) {
    c.FloatX = 10;
    return true;
  });
  EXPECT_EQ(saved().FloatOn, std::optional<bool>(false));
}

TEST_F(BadgeWindow, UpdateShowsAHiddenBadgeOnlyWithSomethingToCount) {
  auto win = start();
  win->deliver([](WindowEvents& e) { e.onClose(); });  // hidden, not destroyed
  EXPECT_FALSE(win->visible());
  EXPECT_TRUE(win->exists());

  badge->floatUpdate(0, 0);
  auto frames = win->frames();
  EXPECT_EQ(frames.size(), 2u);
  EXPECT_FALSE(win->visible());
  EXPECT_EQ(frames.back().pixels, frames.front().pixels);  // the emblem without discs

  badge->floatUpdate(2, 0);  // FloatOn absent counts as on
  EXPECT_TRUE(win->visible());
  EXPECT_TRUE(badge->floatShown());
  frames = win->frames();
  // The red disc at (48, 12): B, G, R of #E53939 under a "2" whose dot is not there.
  const std::uint8_t* px = &frames.back().pixels[4 * (48 + 60 * 4)];
  EXPECT_EQ(px[2], 229);
  EXPECT_EQ(px[0], 57);
}

TEST_F(BadgeWindow, KeptOnTopFromItsOwnThread) {
  auto win = start();
  badge->keepOnTop();
  win->deliver([](WindowEvents&) {});  // after the raise queued before it
  EXPECT_EQ(win->countOf("top"), 1);
}

TEST_F(BadgeWindow, AFailedDrawingIsLoggedAndTheWindowKeepsItsImage) {
  auto surfaces = std::make_unique<FailingSurfaces>(std::move(t.fake.platform.windows));
  FailingSurfaces* failing = surfaces.get();
  t.fake.platform.windows = std::move(surfaces);
  auto win = start();
  ASSERT_EQ(win->frames().size(), 1u);

  failing->fail = true;
  badge->floatUpdate(4, 0);
  EXPECT_EQ(win->frames().size(), 1u);
  EXPECT_NE(t.log().find("[panic] floatRender: no memory for the image"), std::string::npos);

  failing->fail = false;
  badge->floatUpdate(4, 0);
  EXPECT_EQ(win->frames().size(), 2u);
}

TEST_F(BadgeWindow, ASurfaceWithoutPixelsEndsTheDrawingWithoutAnUpdate) {
  auto win = start();
  t.fake.windows->surfacesWithoutPixels = true;
  badge->floatUpdate(4, 0);
  EXPECT_EQ(win->frames().size(), 1u);
  EXPECT_EQ(t.log().find("[panic]"), std::string::npos);
}

TEST_F(BadgeWindow, CursorIsTheArrow) {
  auto win = start();
  win->deliver([](WindowEvents& e) { e.onSetCursor(); });
  EXPECT_EQ(win->countOf("cursor:arrow"), 1);
}

TEST_F(BadgeWindow, QuitCommandEndsTheProgramInOrder) {
  auto win = start();
  win->menuAnswer = 4;
  win->deliver([](WindowEvents& e) { e.onRightUp({5, 5}); });
  EXPECT_EQ(t.fake.tray->quitRequests.load(), 1);
}

TEST_F(BadgeWindow, UnknownCommandDoesNothing) {
  auto win = start();
  win->deliver([](WindowEvents& e) { e.onCommand(9); });
  EXPECT_TRUE(win->visible());
  EXPECT_EQ(panel->shows.load(), 0);
  EXPECT_EQ(t.fake.tray->quitRequests.load(), 0);
}

TEST_F(BadgeWindow, WithoutAWindowNothingIsDrawnOrShown) {
  badge->floatUpdate(3, 1);
  badge->floatHide();
  badge->floatShow();
  EXPECT_TRUE(badge->floatShown());
  EXPECT_EQ(t.fake.windows->surfacesMade.load(), 0);
}

TEST_F(BadgeWindow, AWindowThatCannotBeMadeIsTriedAgain) {
  t.fake.windows->failCreate = true;
  badge->startFloat();
  while (t.fake.windows->creates.load() < 3) std::this_thread::yield();
  t.fake.windows->failCreate = false;
  auto win = t.fake.windows->waitForWindow(kFloatClass);
  ASSERT_TRUE(win);
  win->deliver([](WindowEvents&) {});
  EXPECT_EQ(win->frames().size(), 1u);
}

TEST_F(BadgeWindow, OpensSizedForTheScaleOfItsMonitor) {
  t.fake.screen->setMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 144}});
  auto win = start();
  EXPECT_EQ(win->spec.width, 90);
  EXPECT_EQ((point{win->spec.x, win->spec.y}), (point{1920 - 90 - 24, 1040 - 90 - 440}));
  EXPECT_EQ(win->frames().at(0).width, 90);
}

TEST_F(BadgeWindow, FollowsAScaleChangeAndStaysInside) {
  auto win = start();
  struct {
    int dpi;
    rect suggested;
    int size;
    point at;
  } cases[] = {
      {144, {1836, 540, 1926, 630}, 90, {1830, 540}},  // the proposal, kept inside
      {96, {1200, 300, 1260, 360}, 60, {1200, 300}},
      {96, {100, 100, 160, 160}, 60, {1200, 300}},  // the same scale: nothing moves
      {0, {100, 100, 160, 160}, 60, {1200, 300}},   // unknown: the start-time side
      {192, {1000, 100, 1120, 220}, 120, {1000, 100}},
  };
  for (const auto& c : cases) {
    const auto before = win->frames().size();
    win->deliver([&](WindowEvents& e) { e.onDpiChanged(c.dpi, c.suggested); });
    const rect r = win->windowRect();
    EXPECT_EQ((point{r.Left, r.Top}), c.at) << c.dpi;
    EXPECT_EQ(r.Right - r.Left, c.size) << c.dpi;
    if (c.size != win->frames().at(before - 1).width) {
      ASSERT_EQ(win->frames().size(), before + 1) << c.dpi;
      EXPECT_EQ(win->frames().back().width, c.size) << c.dpi;  // drawn again at its new size
    }
  }
}

TEST_F(BadgeWindow, DisplayChangeBringsItBackOntoAVisibleWorkArea) {
  t.app.cfg.FloatX = 2500;
  t.app.cfg.FloatY = 300;
  auto win = start();
  // It was dragged onto a second monitor, which is then unplugged.
  win->move(2500, 300, 60, 60);
  win->monitorArea = rect{0, 0, 1920, 1040};
  win->deliver([](WindowEvents& e) { e.onDisplayChange(); });
  const rect r = win->windowRect();
  EXPECT_EQ((point{r.Left, r.Top}), (point{1860, 300}));
  // Still inside: a second change moves nothing.
  win->clearCalls();
  win->deliver([](WindowEvents& e) { e.onDisplayChange(); });
  EXPECT_EQ(win->countOf("move"), 0);
}

// Black high contrast as the system reports it.
const platform::ContrastColours kContrast{{0x00, 0x00, 0x00},
                                          {0xFF, 0xFF, 0xFF},
                                          {0x1A, 0xEB, 0xFF},
                                          {0x00, 0x00, 0x00},
                                          {0x3F, 0xF2, 0x3F}};

TEST_F(BadgeWindow, HighContrastDrawsInTheSystemsColours) {
  auto win = start();
  badge->floatUpdate(3, 0);
  const auto glass = win->frames().back().pixels;
  t.fake.screen->setHighContrast(kContrast);
  win->deliver([](WindowEvents& e) { e.onColoursChanged(); });
  const auto px = win->frames().back().pixels;
  auto at = [&](const std::vector<std::uint8_t>& p, int x, int y) {
    const std::uint8_t* q = &p[4 * (x + 60 * y)];
    return std::vector<int>{q[0], q[1], q[2], q[3]};
  };
  EXPECT_EQ(at(px, 30, 58), (std::vector<int>{255, 255, 255, 255}));  // the ring
  // An opaque backing all over the disc.
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 60; ++x) {
      const double dx = x + 0.5 - 30, dy = y + 0.5 - 30;
      if (dx * dx + dy * dy <= 26.0 * 26.0) EXPECT_EQ(at(px, x, y)[3], 255) << x << "," << y;
    }
  }
  EXPECT_NE(at(glass, 30, 58), at(px, 30, 58));
  EXPECT_EQ(at(px, 48, 3), (std::vector<int>{0xFF, 0xEB, 0x1A, 255}));  // the count disc
  t.fake.screen->setHighContrast(std::nullopt);
  win->deliver([](WindowEvents& e) { e.onColoursChanged(); });
  EXPECT_EQ(win->frames().back().pixels, glass);
}

}  // namespace
}  // namespace pemra
