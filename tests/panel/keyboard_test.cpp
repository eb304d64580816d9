// The panel from the keyboard over the fake windows: the global shortcut (held,
// taken by another program, set in the configuration), opening with the focus,
// the keys that move, open, close and hide, the focus ring in the image, and
// the tree a screen reader reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <thread>

#include "panel/panel_fixture.h"

namespace pemra::test {
namespace {

class Keyboard : public PanelFixture {
 protected:
  Keyboard() { startWindow = false; }

  void start() {
    panel->startPanel();
    win = adoptedWindow();
    ASSERT_TRUE(win);
    for (int i = 0; i < 5000 && win->hotkeyGrabs() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(win->hotkeyGrabs(), 1);
    // The grab is counted before the panel notes and logs its outcome.
    for (int i = 0; i < 5000 && t.log().find("快捷键 ") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void lists(int pending, int notices) {
    std::lock_guard lk(t.app.stateMu);
    t.app.engine.pendingList = items(pending);
    t.app.engine.noticeList.clear();
    for (int i = 0; i < notices; ++i)
      t.app.engine.noticeList.push_back(
          {100 + i, "公告" + std::to_string(i), "网络中心", "", "https://portal.example.edu/n"});
  }
  void hotkey() {
    ASSERT_TRUE(win->deliver([](platform::WindowEvents& e) { e.onHotkey(); }));
  }
  void key(platform::Key k, bool shift = false) {
    ASSERT_TRUE(win->deliver([=](platform::WindowEvents& e) { e.onKey(k, shift); }));
  }
  focusSpot focus() { return panel->snapshot().focus; }
  std::array<int, 4> px(int x, int y) {
    const auto f = win->frames().back();
    const std::uint8_t* p = &f.pixels[4 * (x + f.width * y)];
    return {p[0], p[1], p[2], p[3]};
  }
};

TEST_F(Keyboard, TheShortcutIsHeldFromTheStartAndLogged) {
  start();
  EXPECT_EQ(win->hotkey(), "Ctrl+Alt+R");
  EXPECT_EQ(panel->snapshot().hotkey, "Ctrl+Alt+R");
  EXPECT_NE(t.log().find("快捷键 Ctrl+Alt+R 打开面板"), std::string::npos);
}

TEST_F(Keyboard, AShortcutTakenByAnotherProgramIsOffAndLogged) {
  t.fake.windows->takeHotkey("Ctrl+Alt+R");
  start();
  EXPECT_EQ(win->hotkey(), "");
  EXPECT_EQ(panel->snapshot().hotkey, "");
  EXPECT_NE(t.log().find("快捷键 Ctrl+Alt+R 已被其他程序占用，键盘打开面板已关闭"),
            std::string::npos);
}

TEST_F(Keyboard, TheConfiguredShortcutIsUsedAndABadOneFallsBack) {
  struct Case {
    const char* setting;
    const char* held;
    const char* logLine;
  } cases[] = {
      {"alt+f2", "Alt+F2", "快捷键 Alt+F2 打开面板"},
      {"Shift+Q", "Ctrl+Alt+R",
       "快捷键设置不对（快捷键要含 Ctrl、Alt 或 Win 之一（例如 Ctrl+Alt+R）），改用 Ctrl+Alt+R"},
  };
  start();
  for (const auto& c : cases) {
    {
      std::lock_guard lk(t.app.stateMu);
      t.app.cfg.Hotkey = c.setting;
    }
    EXPECT_EQ(panel->hotkeyChanged(), true) << c.setting;
    EXPECT_EQ(win->hotkey(), c.held) << c.setting;
    EXPECT_NE(t.log().find(c.logLine), std::string::npos) << c.setting;
  }
}

TEST_F(Keyboard, TheShortcutOpensThePanelWithTheFocusOnTheFirstRow) {
  start();
  lists(3, 1);
  hotkey();
  auto v = panel->snapshot();
  EXPECT_TRUE(v.shown);
  ASSERT_EQ(v.visible.size(), 2u);
  EXPECT_EQ(v.focus, (focusSpot{"approval", 0}));
  auto calls = win->calls();
  auto focusAt = std::find(calls.begin(), calls.end(), "focus");
  ASSERT_NE(focusAt, calls.end());
  EXPECT_LT(std::find(calls.begin(), calls.end(), "show"), focusAt);  // shown, then focused
  // The reader hears the first row: the panel is 0, the card 1, its close glyph 2.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "announce:3"), calls.end());
  EXPECT_NE(t.log().find("快捷键：打开卡片"), std::string::npos);
}

TEST_F(Keyboard, ArrowsMoveEnterOpensDeleteClosesEscapeHides) {
  using platform::Key;
  start();
  lists(3, 1);
  hotkey();
  key(Key::Down);
  EXPECT_EQ(focus(), (focusSpot{"approval", 1}));
  key(Key::Enter);
  EXPECT_EQ(links(), (std::vector<std::string>{"https://portal.example.edu/i/1"}));
  EXPECT_TRUE(panel->snapshot().shown);  // opening keeps the panel, as a click does

  key(Key::Tab, true);  // Shift+Tab: back to row 0
  key(Key::Tab, true);  // ... and to the close glyph
  EXPECT_EQ(focus(), (focusSpot{"approval", kFocusClose}));
  win->clearCalls();
  key(Key::Enter);  // closes the card; the focus goes to the card below
  auto v = panel->snapshot();
  ASSERT_EQ(v.visible.size(), 1u);
  EXPECT_EQ(v.visible[0].key, "notice");
  EXPECT_EQ(v.focus, (focusSpot{"notice", 0}));
  EXPECT_NE(win->countOf("announce:3"), 0);  // the notice card's row, now third in the tree

  key(Key::Escape);
  EXPECT_FALSE(panel->snapshot().shown);
  EXPECT_FALSE(win->visible());
  EXPECT_TRUE(focus().none());

  // Opened again: Delete closes the card under the focus; the last one hides the panel.
  hotkey();
  EXPECT_EQ(focus(), (focusSpot{"approval", 0}));
  key(Key::Delete);
  EXPECT_EQ(focus(), (focusSpot{"notice", 0}));
  key(Key::Delete);
  EXPECT_FALSE(panel->snapshot().shown);
  EXPECT_EQ(links().size(), 1u);
}

TEST_F(Keyboard, TheFocusRingIsDrawnAroundTheRowAndGoesWithTheFocus) {
  using platform::Key;
  start();
  lists(3, 0);
  hotkey();
  key(Key::Down);
  // Row 1 of the only card spans x 18 to 370, y 106 to 148 at scale 1.
  EXPECT_EQ(px(18, 106), (std::array<int, 4>{0x1A, 0x1A, 0x1A, 255}));
  EXPECT_EQ(px(19, 127), (std::array<int, 4>{0x1A, 0x1A, 0x1A, 255}));
  EXPECT_EQ(px(20, 127), (std::array<int, 4>{255, 255, 255, 255}));
  EXPECT_EQ(px(370, 148), (std::array<int, 4>{0x1A, 0x1A, 0x1A, 255}));
  EXPECT_NE(px(18, 60), (std::array<int, 4>{0x1A, 0x1A, 0x1A, 255}));  // row 0 has none

  key(Key::Right);  // the close glyph: x 342 to 368, y 18 to 46
  EXPECT_EQ(px(342, 18), (std::array<int, 4>{0x1A, 0x1A, 0x1A, 255}));
  EXPECT_NE(px(18, 106), (std::array<int, 4>{0x1A, 0x1A, 0x1A, 255}));

  // Another window took the keyboard: no ring, and no key moves anything.
  ASSERT_TRUE(win->deliver([](platform::WindowEvents& e) { e.onFocusLost(); }));
  EXPECT_TRUE(focus().none());
  EXPECT_NE(px(342, 18), (std::array<int, 4>{0x1A, 0x1A, 0x1A, 255}));
}

TEST_F(Keyboard, AKeyOnAPanelThatGotTheKeyboardByAClickStartsOnTheFirstRow) {
  start();
  panel->panelUpdate(items(2), true);
  EXPECT_TRUE(focus().none());
  key(platform::Key::Down);
  EXPECT_EQ(focus(), (focusSpot{"approval", 0}));
}

TEST_F(Keyboard, ANewCheckThatShowsThePanelKeepsTheFocusAndTheKeyboard) {
  start();
  lists(3, 0);
  hotkey();
  key(platform::Key::End);
  win->clearCalls();
  panel->panelUpdate(items(2), true);  // one row fewer
  EXPECT_EQ(focus(), (focusSpot{"approval", 1}));
  auto calls = win->calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "focus"), 1);
}

TEST_F(Keyboard, TheReadersTreeNamesEveryCardRowAndCloseGlyphAsShown) {
  start();
  lists(2, 1);
  hotkey();
  auto tree = win->deliverAccess();
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->name, "Pemra");
  EXPECT_EQ(tree->role, platform::AccessRole::Pane);
  ASSERT_EQ(tree->children.size(), 2u);
  const auto& card = tree->children[0];
  EXPECT_EQ(card.role, platform::AccessRole::Group);
  EXPECT_EQ(card.name, "待你处理 2 条");
  ASSERT_EQ(card.children.size(), 3u);
  EXPECT_EQ(card.children[0].role, platform::AccessRole::Button);
  EXPECT_EQ(card.children[0].name, "收起：待你处理");
  EXPECT_EQ(card.children[1].role, platform::AccessRole::Link);
  EXPECT_EQ(card.children[1].name, "事项0");
  EXPECT_TRUE(card.children[1].focused);
  EXPECT_EQ(card.children[2].name, "事项1");
  EXPECT_FALSE(card.children[2].focused);
  const auto& where = panel->snapshot().where;
  // Row 0 on the screen: the panel's corner plus its place in the image.
  EXPECT_EQ(card.children[1].where,
            (rect{where.panelX + 18, where.panelY + 60, where.panelX + 370, where.panelY + 102}));
  EXPECT_EQ(tree->children[1].name, "通知公告 1 条未读");
  ASSERT_EQ(tree->children[1].children.size(), 2u);
  EXPECT_EQ(tree->children[1].children[1].name, "公告0");
  EXPECT_EQ(tree->children[1].children[1].description, "通知公告 · 网络中心");  // as drawn
}

}  // namespace
}  // namespace pemra::test
