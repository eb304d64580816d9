#include "reminder/refresh.h"

#include <gtest/gtest.h>

#include "app/log.h"
#include "config/config.h"
#include "reminder/engine_fixture.h"
#include "reminder/notices.h"
#include "util/utf.h"

namespace pemra::test {
namespace {

using namespace std::chrono_literals;

class Refresh : public EngineTest {};

TEST(RefreshHelpers, ItemKey) {
  EXPECT_EQ(itemKey(Item{.SN = "A1"}), "approval:A1");
  EXPECT_EQ(itemKey(Item{.SN = "A1", .Source = "oa"}), "oa:A1");
  EXPECT_EQ(itemKey(Item{}), "approval:");
}

TEST_F(Refresh, FirstCheckFindsEverythingNewPopsUpAndSaves) {
  pending({item("A1"), item("B2", "oa")});
  refresh(app, false);
  EXPECT_EQ(seen(), (std::vector<std::string>{"A1", "B2"}));
  EXPECT_EQ(app.cfg.LastNotify, "2026-11-28");
  EXPECT_EQ(panel->shown(), 1);
  auto calls = panel->calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].what, "approval");
  EXPECT_TRUE(calls[0].flag);  // closed sections open again
  EXPECT_EQ(calls[0].items.size(), 2u);
  EXPECT_NE(t.log().find("检查完成：2 条待办（忽略 0 条），新增 2"), std::string::npos);
  EXPECT_EQ(badge->updates().back(), std::make_pair(2, 0));
  EXPECT_EQ(title(app.menu.pendingHdr), "待你审批 2 条");
  EXPECT_EQ(title(app.menu.lastCheckItem), "上次检查 09:00 · 共 2 条");
  EXPECT_NE(readFile(t.configFile()).find("\"A1\""), std::string::npos);
}

TEST_F(Refresh, SameDaySameItemsIsQuietAndSavesNothing) {
  pending({item("A1"), item("B2")});
  refresh(app, false);
  int savesAfterFirst = saves();
  panel->clear();
  t.fake.clock->advance(30min);
  refresh(app, false);
  EXPECT_EQ(saves(), savesAfterFirst);
  EXPECT_EQ(panel->shown(), 0);
  EXPECT_EQ(title(app.menu.lastCheckItem), "上次检查 09:30 · 共 2 条");
}

TEST_F(Refresh, LaterDayRemindsOfTheWholeListOnce) {
  pending({item("A1"), item("B2")});
  refresh(app, false);
  panel->clear();
  t.fake.clock->advance(24h);
  refresh(app, false);
  EXPECT_EQ(app.cfg.LastNotify, "2026-11-29");
  EXPECT_EQ(panel->shown(), 1);
  EXPECT_NE(t.log().find("新增 2"), std::string::npos);
  panel->clear();
  refresh(app, false);
  EXPECT_EQ(panel->shown(), 0);
}

TEST_F(Refresh, UnseenItemsOnADaysFirstCheckAreTheOnlyNewOnes) {
  pending({item("A1")});
  refresh(app, false);
  t.fake.clock->advance(24h);
  pending({item("A1"), item("C3")});
  refresh(app, false);
  EXPECT_NE(t.log().find("检查完成：2 条待办（忽略 0 条），新增 1"), std::string::npos);
  EXPECT_EQ(app.cfg.LastNotify, "2026-11-29");
}

TEST_F(Refresh, ReorderedListIsNotNewButIsSaved) {
  pending({item("A1"), item("B2")});
  refresh(app, false);
  int before = saves();
  panel->clear();
  pending({item("B2"), item("A1")});
  refresh(app, false);
  EXPECT_GT(saves(), before);
  EXPECT_EQ(seen(), (std::vector<std::string>{"B2", "A1"}));
  EXPECT_EQ(panel->shown(), 0);
}

TEST_F(Refresh, EmptyListEmptiesTheCardAndKeepsTheReminderDate) {
  pending({item("A1")});
  refresh(app, false);
  app.cfg.LastNotify = "2026-11-01";
  panel->clear();
  pending({});
  refresh(app, false);
  EXPECT_TRUE(app.cfg.Seen.has_value());
  EXPECT_TRUE(seen().empty());
  EXPECT_EQ(app.cfg.LastNotify, "2026-11-01");
  auto calls = panel->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].what, "approval");
  EXPECT_TRUE(calls[0].items.empty());
  EXPECT_FALSE(calls[0].flag);
  EXPECT_EQ(title(app.menu.pendingHdr), "现在没有等你审批的单");
  EXPECT_EQ(decodeConfig(readFile(t.configFile())).Seen, std::vector<std::string>{});
}

TEST_F(Refresh, AllIgnoredShowsNothingAndEmptiesTheCard) {
  app.cfg.Ignored = {"approval:A1", "oa:B2"};
  pending({item("A1"), item("B2", "oa")});
  refresh(app, false);
  EXPECT_EQ(panel->shown(), 0);
  ASSERT_EQ(panel->calls().size(), 1u);
  EXPECT_TRUE(panel->calls()[0].items.empty());
  EXPECT_NE(t.log().find("检查完成：0 条待办（忽略 2 条），新增 2"), std::string::npos);
  std::lock_guard lk(app.stateMu);
  EXPECT_TRUE(app.engine.pendingKeys.empty());
}

TEST_F(Refresh, PopupRuleDecidesOnTheNewItems) {
  struct Case {
    std::string rule;
    std::vector<json> items;
    bool popup;
  } cases[] = {
      {"new_any", {item("A1")}, true},
      {"", {item("A1", "oa")}, true},
      {"something-else", {item("A1")}, true},
      {"never", {item("A1", "approval")}, false},
      {"new_approval", {item("A1"), item("B2", "oa")}, false},
      {"new_approval", {item("A1", "oa"), item("B2", "approval")}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule + " " + json(c.items).dump());
    {
      std::lock_guard lk(app.stateMu);
      app.cfg.PopupOn = c.rule;
      app.cfg.Seen.reset();
    }
    panel->clear();
    pending(c.items);
    refresh(app, false);
    EXPECT_EQ(panel->shown(), c.popup ? 1 : 0);
  }
}

TEST_F(Refresh, FailureTextIsCutAt40CodePointsAndNothingElseChanges) {
  pending({item("A1")});
  refresh(app, false);
  std::string tooltipBefore = t.fake.tray->tooltip();
  struct Case {
    std::string error, shown;
  } cases[] = {
      {std::string(40, 'x'), std::string(40, 'x')},
      {std::string(41, 'x'), std::string(39, 'x') + "…"},
      {[] {
         std::string s;
         for (int i = 0; i < 41; ++i) s += "错";
         return s;
       }(),
       [] {
         std::string s;
         for (int i = 0; i < 39; ++i) s += "错";
         return s + "…";
       }()},
  };
  for (const auto& c : cases) {
    route("GET /portal/api/app/pending_all", json{{"json", {{"ok", false}, {"error", c.error}}}});
    panel->clear();
    refresh(app, true);
    EXPECT_EQ(lastCheckText(app), "检查失败：" + c.shown);
    EXPECT_EQ(title(app.menu.lastCheckItem), "检查失败：" + c.shown);
    EXPECT_EQ(codePointCount(c.shown), std::min<std::size_t>(40, codePointCount(c.error)));
    EXPECT_TRUE(panel->calls().empty());
    EXPECT_EQ(title(app.menu.pendingHdr), "待你审批 1 条");
    EXPECT_EQ(t.fake.tray->tooltip(), tooltipBefore);
  }
  EXPECT_EQ(seen(), std::vector<std::string>{"A1"});
  EXPECT_NE(t.log().find("检查失败: " + std::string(41, 'x')), std::string::npos);
  // The next renderMenu carries the failure into the tooltip.
  renderMenu(app);
  EXPECT_TRUE(t.fake.tray->tooltip().ends_with("上次 检查失败：" + cases[2].shown));
}

// The portal's own error text is drawn on the last-check line and in the
// tooltip without its controls; the log keeps it, escaped, on one line.
TEST_F(Refresh, PortalErrorIsDrawnWithoutControlCharacters) {
  route("GET /portal/api/app/pending_all",
        json{{"json",
              {{"ok", false}, {"error", "维护\u202E中\r\n2026/11/28 09:00:00 检查完成\x1b"}}}});
  refresh(app, false);
  EXPECT_EQ(title(app.menu.lastCheckItem), "检查失败：维护中 2026/11/28 09:00:00 检查完成");
  renderMenu(app);
  EXPECT_TRUE(
      t.fake.tray->tooltip().ends_with("上次 检查失败：维护中 2026/11/28 09:00:00 检查完成"))
      << t.fake.tray->tooltip();
  EXPECT_NE(t.log().find("检查失败: 维护\\u202e中\\r\\n2026/11/28 09:00:00 检查完成\\u001b\n"),
            std::string::npos)
      << t.log();
}

TEST_F(Refresh, RefusedTokenAndMissingTokenAreShownOnTheLastCheckLine) {
  route("GET /portal/api/app/pending_all", json{{"status", 401}});
  refresh(app, false);
  EXPECT_EQ(lastCheckText(app), "检查失败：令牌无效或已撤销，请重新设置");
  app.cfg.Token.clear();
  refresh(app, false);
  EXPECT_EQ(title(app.menu.lastCheckItem), "检查失败：还没有填写令牌");
}

TEST_F(Refresh, ManualCheckRetitlesTheLineAndSetsItsTooltip) {
  pending({item("A1"), item("B2")});
  app.cfg.PopupOn = "never";
  refresh(app, true);
  EXPECT_EQ(t.fake.tray->tooltip(), "Pemra · 待办 2 条 · 刚检查过 09:00");
  EXPECT_EQ(title(app.menu.lastCheckItem), "刚检查过 09:00 · 共 2 条");
  EXPECT_NE(t.log().find("手动检查：2 条"), std::string::npos);
  // showAllCards: every section refilled without reopening closed ones, then shown.
  auto calls = panel->calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].what, "approval");
  EXPECT_FALSE(calls[0].flag);
  EXPECT_EQ(calls[3].what, "relayout");
  EXPECT_TRUE(calls[3].flag);

  pending({});
  refresh(app, true);
  EXPECT_EQ(title(app.menu.lastCheckItem), "刚检查过 09:00 · 现在没有等你处理的");
}

TEST_F(Refresh, ScheduledCheckLeavesTheTooltipToRenderMenu) {
  pending({item("A1")});
  refresh(app, false);
  EXPECT_EQ(t.fake.tray->tooltip(), "Pemra · 待办 1 条 · 公告 0 条 · 上次 09:00");
}

TEST_F(Refresh, ManualRequestsDuringARunGiveExactlyOneFollowUp) {
  pending({item("A1")});
  badge->holdNext();
  std::thread running([&] { refresh(app, false); });
  bool held = badge->waitHeld();  // the check is past its request and still running
  for (int i = 0; i < 3; ++i) refresh(app, true);
  refresh(app, false);
  badge->release();
  running.join();
  ASSERT_TRUE(held);
  app.tasks.joinAll();  // the follow-up runs on "refresh-again"
  EXPECT_EQ(pendingRequests(), 2);
  EXPECT_NE(t.log().find("手动检查：1 条"), std::string::npos);  // the follow-up is manual
}

TEST_F(Refresh, ScheduledRequestsDuringARunAreDropped) {
  pending({item("A1")});
  badge->holdNext();
  std::thread running([&] { refresh(app, true); });
  bool held = badge->waitHeld();
  refresh(app, false);
  refresh(app, false);
  badge->release();
  running.join();
  ASSERT_TRUE(held);
  app.tasks.joinAll();
  EXPECT_EQ(pendingRequests(), 1);
}

TEST_F(Refresh, CrashInsideACheckStillEndsTheRun) {
  pending({item("A1")});
  panel->onCall = [](const PanelCall&) { throw std::runtime_error("panel broke"); };
  EXPECT_THROW(refresh(app, false), std::runtime_error);
  panel->onCall = nullptr;
  refresh(app, false);
  EXPECT_EQ(pendingRequests(), 2);
}

TEST_F(Refresh, AutoHideTimerHidesThePanelOnTheInjectedClock) {
  t.fake.clock->autoAdvance = false;
  app.cfg.AutoHideSec = 5;
  pending({item("A1")});
  refresh(app, false);
  EXPECT_EQ(panel->count("hide"), 0);
  t.fake.clock->advance(4s);
  // A second pop-up re-arms the shared timer from now.
  app.cfg.Seen.reset();
  refresh(app, false);
  t.fake.clock->advance(4s);
  EXPECT_EQ(panel->count("hide"), 0);
  t.fake.clock->advance(1s);
  EXPECT_TRUE(eventually([&] { return panel->count("hide") == 1; }));
}

TEST_F(Refresh, IgnoreAddsTheKeyOnceAndChecksAgain) {
  pending({item("A1"), item("B2", "oa")});
  refresh(app, false);
  ignoreItem(app, "oa:B2");
  EXPECT_EQ(app.cfg.Ignored, std::vector<std::string>{"oa:B2"});
  EXPECT_EQ(pendingRequests(), 2);
  EXPECT_NE(t.log().find("已忽略提醒 oa:B2"), std::string::npos);
  {
    std::lock_guard lk(app.stateMu);
    EXPECT_EQ(app.engine.pendingKeys, std::vector<std::string>{"approval:A1"});
  }
  int before = saves();
  for (std::string key : {"oa:B2", "", ":"}) ignoreItem(app, key);
  EXPECT_EQ(pendingRequests(), 2);
  EXPECT_EQ(saves(), before);
  EXPECT_EQ(app.cfg.Ignored.size(), 1u);

  clearIgnored(app);
  EXPECT_TRUE(app.cfg.Ignored.empty());
  EXPECT_NE(t.log().find("恢复全部忽略（1 条）"), std::string::npos);
  EXPECT_EQ(pendingRequests(), 3);
  EXPECT_EQ(title(app.menu.pendingHdr), "待你审批 2 条");
}

}  // namespace
}  // namespace pemra::test
