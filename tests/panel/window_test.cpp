// The panel window's behaviour: hover and redraws, clicks on rows and close
// glyphs, the close message, hiding, and concurrent callers.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "panel/panel_fixture.h"

namespace pemra::test {
namespace {

using Window = PanelFixture;

// At scale 1 with the first card at top 14: row j spans y 60 + 46j to
// 102 + 46j and x 18 to 370; the close glyph is x 342-368, y 18-46.
TEST_F(Window, HoverRedrawsOnlyWhenTheStateChanges) {
  panel->panelUpdate(items(3), true);
  auto updates = [&] { return win->countOf("update"); };
  int base = updates();

  move(100, 70);  // row 0
  EXPECT_EQ(updates(), base + 1);
  EXPECT_EQ(panel->snapshot().hoverRow, 0);
  EXPECT_EQ(panel->snapshot().hoverKey, "approval");
  move(120, 80);  // still row 0
  EXPECT_EQ(updates(), base + 1);
  move(100, 110);  // row 1
  EXPECT_EQ(updates(), base + 2);
  move(101, 111);
  EXPECT_EQ(updates(), base + 2);
  move(350, 30);  // the close glyph
  EXPECT_EQ(panel->snapshot().hoverRow, -2);
  EXPECT_EQ(updates(), base + 3);
  move(5, 5);  // outside every row
  EXPECT_EQ(panel->snapshot().hoverRow, -1);
  EXPECT_EQ(panel->snapshot().hoverKey, "");
  EXPECT_EQ(updates(), base + 4);
  move(6, 6);
  EXPECT_EQ(updates(), base + 4);

  auto calls = win->calls();
  std::vector<std::string> cursors;
  for (const auto& c : calls)
    if (c.rfind("cursor:", 0) == 0) cursors.push_back(c);
  EXPECT_EQ(cursors,
            (std::vector<std::string>{"cursor:hand", "cursor:hand", "cursor:hand", "cursor:hand",
                                      "cursor:hand", "cursor:arrow", "cursor:arrow"}));
}

TEST_F(Window, HoverBandIsDrawnUnderTheRow) {
  panel->panelUpdate(items(3), true);
  move(100, 110);  // row 1 of the approval card
  const auto f = win->frames().back();
  auto px = [&](int x, int y) {
    const std::uint8_t* p = &f.pixels[4 * (x + f.width * y)];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  // dy 46 + 44 + 2 = 92 to 133 below the card's top (14).
  EXPECT_EQ(px(10, 14 + 92), (std::array<int, 4>{154, 82, 9, 235}));
  EXPECT_EQ(px(200, 14 + 133), (std::array<int, 4>{195, 183, 169, 195}));
  EXPECT_EQ(px(200, 14 + 134), (std::array<int, 4>{217, 217, 217, 217}));
  EXPECT_EQ(px(200, 14 + 91), (std::array<int, 4>{217, 217, 217, 217}));
}

TEST_F(Window, SetCursorMessageAsksForTheArrow) {
  ASSERT_TRUE(win->deliver([](platform::WindowEvents& e) { e.onSetCursor(); }));
  EXPECT_EQ(win->countOf("cursor:arrow"), 1);
}

TEST_F(Window, ClickOnARowOpensItsLinkAndLeavesThePanel) {
  panel->panelUpdate(items(3), true);
  int updates = win->countOf("update");
  click(100, 110);  // row 1
  EXPECT_EQ(links(), (std::vector<std::string>{"https://portal.example.edu/i/1"}));
  EXPECT_EQ(win->countOf("update"), updates);
  click(5, 5);      // nothing there
  click(100, 104);  // between rows 0 and 1 (edges of rows are 102 and 106)
  EXPECT_EQ(links().size(), 1u);
}

TEST_F(Window, ClickOnARowWithoutLinkOpensNothing) {
  auto v = items(2);
  v[1].URL = "";
  panel->panelUpdate(v, true);
  click(100, 110);
  EXPECT_TRUE(links().empty());
}

TEST_F(Window, ClickOnTheStatusCardOpensThePortalsOwnPage) {
  panel->relayout(true);
  click(100, 70);
  EXPECT_EQ(links(), (std::vector<std::string>{t.app.links.portalBase + "/portal/mine.html"}));
}

TEST_F(Window, AHeldPopUpsCountsStayInTheHeadersUntilThePanelHides) {
  panel->arrivedWhileHeld(2, 1);
  panel->panelUpdate(items(5), true);
  panel->noticeUpdate(items(3, "公告"), true);
  auto badges = [&] {
    std::vector<std::string> out;
    for (const auto& c : panel->snapshot().visible) out.push_back(c.badge);
    return out;
  };
  EXPECT_EQ(badges(), (std::vector<std::string>{"5 条 · 新到 2", "3 条未读 · 新到 1"}));
  panel->panelUpdate(items(6), true);  // a refill while it is still up keeps the note
  EXPECT_EQ(badges().front(), "6 条 · 新到 2");
  panel->panelHide();
  panel->panelUpdate(items(6), true);
  EXPECT_EQ(badges().front(), "6 条");
}

TEST_F(Window, ClosingTheOnlyCardHidesThePanel) {
  panel->panelUpdate(items(2), true);
  click(350, 30);
  EXPECT_FALSE(panel->panelVisible());
  EXPECT_FALSE(win->visible());
  EXPECT_TRUE(win->exists());
  EXPECT_TRUE(panel->snapshot().visible.empty());
  EXPECT_TRUE(links().empty());
}

TEST_F(Window, ClosingOneOfTwoMovesTheOtherToTheTop) {
  panel->panelUpdate(items(2), true);
  panel->noticeUpdate(items(1), true);
  click(350, 30);  // the approval card's close glyph
  auto v = panel->snapshot();
  ASSERT_EQ(v.visible.size(), 1u);
  EXPECT_EQ(v.visible[0].key, "notice");
  EXPECT_EQ(v.visible[0].top, 14);
  EXPECT_EQ(v.where.panelH, 144);
  EXPECT_EQ(win->frames().back().height, 144);
  EXPECT_TRUE(panel->panelVisible());

  // A refill without show keeps it closed; with show it opens again.
  panel->panelUpdate(items(2), false);
  EXPECT_EQ(panel->snapshot().visible.size(), 1u);
  panel->panelUpdate(items(2), true);
  EXPECT_EQ(panel->snapshot().visible.size(), 2u);
}

class WindowOverlap : public PanelFixture {
 protected:
  WindowOverlap() {
    // A header so low that row 0 reaches under the close glyph.
    t.app.ui.headH = 4;
  }
};

TEST_F(WindowOverlap, CloseGlyphWinsOverARow) {
  panel->panelUpdate(items(2), true);
  auto v = panel->snapshot();
  const cardSec& c = v.visible[0];
  point both{c.closeR.Left + 2, c.closeR.Bottom - 2};
  ASSERT_TRUE(c.hit[0].contains(both));
  ASSERT_TRUE(c.closeR.contains(both));
  move(both.X, both.Y);
  EXPECT_EQ(panel->snapshot().hoverRow, -2);
  click(both.X, both.Y);
  EXPECT_TRUE(links().empty());
  EXPECT_FALSE(panel->panelVisible());
}

TEST_F(Window, CloseMessageHidesAndKeepsTheWindow) {
  panel->panelUpdate(items(1), true);
  move(100, 70);
  ASSERT_TRUE(win->deliver([](platform::WindowEvents& e) { e.onClose(); }));
  auto v = panel->snapshot();
  EXPECT_FALSE(v.shown);
  EXPECT_EQ(v.hoverRow, -1);
  EXPECT_EQ(v.hoverKey, "");
  EXPECT_FALSE(win->visible());
  EXPECT_TRUE(win->exists());
}

TEST_F(Window, PaintRedraws) {
  panel->panelUpdate(items(1), false);
  int updates = win->countOf("update");
  ASSERT_TRUE(win->deliver([](platform::WindowEvents& e) { e.onPaint(); }));
  EXPECT_EQ(win->countOf("update"), updates + 1);
}

TEST_F(Window, HideFromAnotherTaskClearsTheHover) {
  panel->panelUpdate(items(2), true);
  move(100, 70);
  std::thread([&] { panel->panelHide(); }).join();
  auto v = panel->snapshot();
  EXPECT_FALSE(v.shown);
  EXPECT_EQ(v.hoverRow, -1);
  EXPECT_FALSE(win->visible());
}

TEST_F(Window, DestroyedWindowComesBackOnItsTask) {
  panel->panelUpdate(items(1), true);
  win->destroy();
  // The task runs again after its pause (the fake clock passes it at once).
  auto next = adoptedWindow(win);
  ASSERT_TRUE(next);
  panel->relayout(true);
  EXPECT_FALSE(next->frames().empty());
}

// Callers on many tasks: every frame must be the image of one whole layout.
TEST_F(Window, ConcurrentFillsNeverMixTwoLayouts) {
  std::vector<std::thread> callers;
  for (int k = 0; k < 4; ++k) {
    callers.emplace_back([this, k] {
      for (int i = 0; i < 15; ++i) {
        int n = 1 + (i + k) % 8;
        switch (k % 3) {
          case 0:
            panel->panelUpdate(items(n), i % 2 == 0);
            break;
          case 1:
            panel->noticeUpdate(items(n), false);
            break;
          default:
            panel->newsUpdate(i % 5 == 0 ? std::vector<Item>{} : items(n), true);
            break;
        }
        if (i % 4 == 0) panel->panelHide();
      }
    });
  }
  for (auto& c : callers) c.join();
  for (const auto& f : win->frames()) {
    // Its place follows from its own size, and its cards fill it exactly
    // from the top margin to the bottom margin.
    EXPECT_EQ(f.width, 388);
    EXPECT_EQ(f.topLeft.X, 1920 - 388 - 10);
    EXPECT_EQ(f.topLeft.Y, std::max(0, 1040 - f.height - 10));
    auto alpha = [&](int x, int y) { return f.pixels[4 * (x + f.width * y) + 3]; };
    EXPECT_EQ(alpha(180, 13), 0) << f.height;
    EXPECT_EQ(alpha(180, 15), 217) << f.height;
    EXPECT_EQ(alpha(180, f.height - 16), 217) << f.height;
    EXPECT_EQ(alpha(180, f.height - 13), 0) << f.height;
  }
}

}  // namespace
}  // namespace pemra::test
