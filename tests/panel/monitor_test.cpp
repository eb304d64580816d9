// The panel on monitors of other scales and taskbar edges, after scale and
// display changes, and in high contrast: through the real Panel over the fake
// windows, screen and text renderer.
#include <gtest/gtest.h>

#include <algorithm>

#include "panel/glass.h"
#include "panel/glass_reference.h"
#include "panel/panel_fixture.h"

namespace pemra::test {
namespace {

class Monitors : public PanelFixture {
 protected:
  // Delivers a window event and waits for the work it queued on the window's thread.
  void send(const std::function<void(platform::WindowEvents&)>& event) {
    ASSERT_TRUE(win->deliver(event));
    ASSERT_TRUE(win->deliver([](platform::WindowEvents&) {}));
  }
};

const fake::FakeScreen::Monitor kPrimary{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96};
const fake::FakeScreen::Monitor kSecond150{{1920, 0, 3840, 1080}, {1920, 0, 3840, 1040}, 144};

// The heights of the bold fonts (title and count) the drawings asked for.
std::vector<int> titleHeights(fake::FakeText& text) {
  std::vector<int> out;
  for (const auto& d : text.drawn())
    if (d.font.weight == 700 && !d.roundRect) out.push_back(d.font.height);
  return out;
}

TEST_F(Monitors, OpensSizedForTheMonitorUnderTheMouse) {
  t.fake.screen->setMonitors({kPrimary, kSecond150});
  struct {
    point cursor;
    int cardW, panelW, titleFont;
  } cases[] = {
      {{2500, 300}, 540, 540 + 2 * 21, -23},  // the 150 % monitor
      {{300, 300}, 360, 388, -15},            // back on the 100 % one
      {{2500, 300}, 540, 582, -23},
  };
  for (const auto& c : cases) {
    t.fake.screen->setCursor(c.cursor);
    t.fake.text->clear();
    panel->panelUpdate(items(2), true);
    auto v = panel->snapshot();
    EXPECT_EQ(v.metrics.cardW, c.cardW) << c.cursor.X;
    EXPECT_EQ(v.where.panelW, c.panelW) << c.cursor.X;
    EXPECT_EQ(win->frames().back().width, c.panelW) << c.cursor.X;
    // The fonts are made for that scale too.
    auto heights = titleHeights(*t.fake.text);
    const int otherTitle = c.titleFont == -15 ? -23 : -15;
    EXPECT_NE(std::find(heights.begin(), heights.end(), c.titleFont), heights.end()) << c.cursor.X;
    EXPECT_EQ(std::find(heights.begin(), heights.end(), otherTitle), heights.end()) << c.cursor.X;
  }
}

TEST_F(Monitors, UnchangedWhenTheMonitorHasTheStartScaleOrCannotTell) {
  for (int dpi : {96, 0}) {
    t.fake.screen->setMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, dpi}});
    panel->panelUpdate(items(3), true);
    auto v = panel->snapshot();
    EXPECT_EQ(v.where, (panelRect{1522, 794, 388, 236})) << dpi;
    EXPECT_EQ(v.metrics.cardW, t.app.ui.cardW) << dpi;
  }
}

TEST_F(Monitors, OpensInTheCornerNextToTheTaskbar) {
  struct {
    const char* name;
    rect work;
    point at;
  } cases[] = {
      {"bottom", {0, 0, 1920, 1040}, {1522, 794}},
      {"top", {0, 40, 1920, 1080}, {1522, 50}},
      {"left", {62, 0, 1920, 1080}, {72, 834}},
      {"right", {0, 0, 1858, 1080}, {1460, 834}},
  };
  for (const auto& c : cases) {
    t.fake.screen->setMonitors({{{0, 0, 1920, 1080}, c.work}});
    panel->panelUpdate(items(3), true);
    auto v = panel->snapshot();
    EXPECT_EQ((point{v.where.panelX, v.where.panelY}), c.at) << c.name;
    EXPECT_EQ(win->frames().back().topLeft, c.at) << c.name;
  }
}

TEST_F(Monitors, ShownPanelFollowsAScaleChangeOfItsMonitor) {
  t.fake.screen->setMonitors({kPrimary});
  panel->panelUpdate(items(2), true);
  EXPECT_EQ(panel->snapshot().metrics.cardW, 360);
  // The user sets the monitor to 200 %; the system tells the window.
  t.fake.screen->setMonitors({{kPrimary.bounds, kPrimary.workArea, 192}});
  send([](platform::WindowEvents& e) { e.onDpiChanged(192, {}); });
  auto v = panel->snapshot();
  EXPECT_EQ(v.metrics.cardW, 720);
  EXPECT_EQ(win->frames().back().width, 720 + 2 * 28);
  EXPECT_TRUE(v.shown);
}

TEST_F(Monitors, HiddenPanelIgnoresScaleAndDisplayChanges) {
  panel->panelUpdate(items(2), false);
  const auto frames = win->frames().size();
  send([](platform::WindowEvents& e) { e.onDpiChanged(144, {}); });
  send([](platform::WindowEvents& e) { e.onDisplayChange(); });
  EXPECT_EQ(win->frames().size(), frames);
  EXPECT_FALSE(panel->panelVisible());
}

TEST_F(Monitors, DisplayChangeMovesAShownPanelOntoAVisibleWorkArea) {
  t.fake.screen->setMonitors({kPrimary, kSecond150});
  t.fake.screen->setCursor({2500, 300});
  panel->panelUpdate(items(2), true);
  EXPECT_GE(panel->snapshot().where.panelX, 1920);
  // The second monitor is unplugged; the mouse comes back to the first.
  t.fake.screen->setMonitors({kPrimary});
  t.fake.screen->setCursor({300, 300});
  send([](platform::WindowEvents& e) { e.onDisplayChange(); });
  auto v = panel->snapshot();
  EXPECT_EQ(v.where.panelX, 1920 - 388 - 10);
  EXPECT_EQ(win->frames().back().topLeft.X, 1920 - 388 - 10);
}

// Black high contrast as the system reports it.
const platform::ContrastColours kContrast{{0x00, 0x00, 0x00},
                                          {0xFF, 0xFF, 0xFF},
                                          {0x1A, 0xEB, 0xFF},
                                          {0x00, 0x00, 0x00},
                                          {0x3F, 0xF2, 0x3F}};

std::uint32_t pixelOf(const fake::FakeFrame& f, int x, int y) {
  const std::uint8_t* p = &f.pixels[4 * (static_cast<std::size_t>(x) + f.width * y)];
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint32_t opaque(platform::Rgb c) { return c.b | c.g << 8 | c.r << 16 | 0xFF000000u; }

TEST_F(Monitors, HighContrastDrawsTheSystemsColoursInsteadOfTheGlass) {
  t.fake.screen->setHighContrast(kContrast);
  panel->panelUpdate(items(2), true);
  auto v = panel->snapshot();
  const auto f = win->frames().back();
  const int top = v.visible[0].top;
  const int bodyY = top + 44 + 46 * 2 + 10;  // below the rows, above the footer
  EXPECT_EQ(pixelOf(f, 180, top + 20), opaque(kContrast.highlight));  // heading band
  EXPECT_EQ(pixelOf(f, 180, bodyY), opaque(kContrast.window));        // body
  EXPECT_EQ(pixelOf(f, 1, top + 100), opaque(kContrast.windowText));  // frame
  EXPECT_EQ(pixelOf(f, 2, top + 100), opaque(kContrast.windowText));
  EXPECT_EQ(pixelOf(f, 3, top + 100), opaque(kContrast.window));
  EXPECT_EQ(pixelOf(f, 180, top + v.visible[0].h - 1), opaque(kContrast.windowText));
  EXPECT_EQ(pixelOf(f, 375, top + 100), 0u);  // outside the card
  // No pixel is translucent inside a card, and none is the glass's.
  std::vector<glassCard> cards;
  for (const auto& c : v.visible) cards.push_back({c.key, c.top, c.h});
  std::vector<std::uint8_t> glass(f.pixels.size());
  reference::glass(glass, f.width, f.height, cards, t.app.ui, {});
  EXPECT_NE(f.pixels, glass);

  // The text in the system's colours.
  bool rowSeen = false, headingSeen = false;
  for (const auto& d : t.fake.text->drawn()) {
    if (!d.text) continue;
    if (*d.text == u"事项0") {
      rowSeen = true;
      EXPECT_EQ(d.colour, kContrast.windowText);
    }
    if (d.font.weight == 700 && d.font.height == -15) {
      headingSeen = true;
      EXPECT_EQ(d.colour, kContrast.highlightText);
    }
  }
  EXPECT_TRUE(rowSeen);
  EXPECT_TRUE(headingSeen);
}

TEST_F(Monitors, HighContrastHoverFramesTheRowInTheHighlight) {
  t.fake.screen->setHighContrast(kContrast);
  panel->panelUpdate(items(2), true);
  auto v = panel->snapshot();
  const int top = v.visible[0].top;
  const int rowTop = top + 44 + 2;
  move(200, rowTop + 20);
  const auto f = win->frames().back();
  EXPECT_EQ(pixelOf(f, 200, rowTop), opaque(kContrast.highlight));     // the frame's top
  EXPECT_EQ(pixelOf(f, 200, rowTop + 20), opaque(kContrast.window));   // inside: unchanged
  EXPECT_EQ(pixelOf(f, 8, rowTop + 20), opaque(kContrast.highlight));  // the accent bar
}

TEST_F(Monitors, ColoursChangeRedrawsWithTheNewSetting) {
  panel->panelUpdate(items(2), true);
  auto v = panel->snapshot();
  const int top = v.visible[0].top;
  EXPECT_NE(pixelOf(win->frames().back(), 180, top + 20), opaque(kContrast.highlight));
  t.fake.screen->setHighContrast(kContrast);
  ASSERT_TRUE(win->deliver([](platform::WindowEvents& e) { e.onColoursChanged(); }));
  EXPECT_EQ(pixelOf(win->frames().back(), 180, top + 20), opaque(kContrast.highlight));
  t.fake.screen->setHighContrast(std::nullopt);
  ASSERT_TRUE(win->deliver([](platform::WindowEvents& e) { e.onColoursChanged(); }));
  const auto f = win->frames().back();
  std::vector<glassCard> cards;
  for (const auto& c : v.visible) cards.push_back({c.key, c.top, c.h});
  std::vector<std::uint8_t> glass(f.pixels.size());
  reference::glass(glass, f.width, f.height, cards, t.app.ui, {});
  EXPECT_EQ(f.pixels, glass);  // the glass again, bit for bit
}

}  // namespace
}  // namespace pemra::test
