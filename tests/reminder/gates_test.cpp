// Holds, back-off and the portal's states as the checks meet them: a
// Retry-After that holds pending items, the back-off's doubling and bounds,
// a refused token and an unreachable portal on every view.
#include "reminder/gates.h"

#include <gtest/gtest.h>

#include "badge/logo.h"
#include "reminder/engine_fixture.h"
#include "reminder/notices.h"
#include "reminder/refresh.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace pemra::test {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

TEST(Backoff, DoublesFromTheSecondFailureUpToTenIntervals) {
  struct Case {
    int failures;
    seconds want;  // without jitter
  } cases[] = {{0, 30s}, {1, 30s}, {2, 60s}, {3, 120s}, {4, 240s}, {5, 300s}, {40, 300s}};
  for (const auto& c : cases) EXPECT_EQ(backoffDelay(30s, c.failures, 0.0), c.want) << c.failures;
  // An interval of one hour caps at ten hours too.
  EXPECT_EQ(backoffDelay(3600s, 9, 0.0), 36000s);
}

TEST(Backoff, JitterTakesOffAtMostAQuarterAndNeverGoesPastTheCap) {
  for (int failures : {2, 3, 4, 5, 12}) {
    const milliseconds plain = backoffDelay(30s, failures, 0.0);
    for (double u : {0.0, 0.1, 0.5, 0.9, 0.999999, 1.0, -3.0, 7.0}) {
      const milliseconds d = backoffDelay(30s, failures, u);
      EXPECT_LE(d, plain) << failures << " " << u;
      EXPECT_GE(d, plain * 3 / 4) << failures << " " << u;
      EXPECT_LE(d, 300s);
    }
  }
  EXPECT_EQ(backoffDelay(30s, 3, 0.5), 105s);  // 120 s less an eighth
}

class Gates : public EngineTest {
 protected:
  Gates() {
    std::string ico = readFile(testPath("PEMRA_SOURCE_DIR") + "/assets/tray.ico");
    t.fake.tray->builtinIcon.assign(ico.begin(), ico.end());
    app.engine.jitter = [] { return 0.0; };
  }
  CheckRecord record(CheckKind k) {
    std::lock_guard lk(app.stateMu);
    return app.engine.check(k);
  }
  PortalState state() {
    std::lock_guard lk(app.stateMu);
    return app.engine.portal.state();
  }
  bool logged(const std::string& line) const { return t.log().find(line) != std::string::npos; }
  platform::SysTime now() const { return t.fake.clock->now(); }
  // The colour of an icon's 32-pixel picture at (x, y), as straight RGBA; by
  // default of the icon the tray shows now.
  std::array<int, 4> iconPixel(int x, int y, std::vector<std::uint8_t> ico = {}) const {
    if (ico.empty()) ico = t.fake.tray->icon();
    for (std::size_t i = 0; i < ico[4]; ++i) {
      const std::size_t e = 6 + 16 * i;
      if (ico[e] != 32) continue;
      std::uint32_t size = ico[e + 8] | ico[e + 9] << 8 | ico[e + 10] << 16;
      std::uint32_t at = ico[e + 12] | ico[e + 13] << 8 | ico[e + 14] << 16;
      auto img = decodePng(std::span(ico).subspan(at, size));
      if (!img) break;
      const std::uint8_t* p = &img->rgba[4 * (static_cast<std::size_t>(y) * img->width + x)];
      return {p[0], p[1], p[2], p[3]};
    }
    return {-1, -1, -1, -1};
  }
  std::string tooltip() const { return t.fake.tray->tooltip(); }
};

TEST_F(Gates, ARetryAfterHoldsPendingItemsAndTheLineSaysUntilWhen) {
  route("GET /portal/api/app/pending_all",
        json::array(
            {{{"status", 429}, {"headers", {{"Retry-After", "120"}}}}, okList({item("A1")})}));
  refresh(app, false);
  EXPECT_TRUE(logged("待办检查暂缓到 09:02（门户答复 429，要求稍后再试）"));
  EXPECT_EQ(title(app.menu.lastCheckItem), "门户要求暂缓 · 09:02 后再检查");
  EXPECT_EQ(lastCheckText(app), "检查失败：服务返回 429");
  EXPECT_EQ(record(CheckKind::Pending).holdUntil, now() + 120s);
  EXPECT_EQ(state(), PortalState::Ok);  // a 429 reached the portal: not offline

  // A person's check within the hold sends nothing either.
  t.fake.clock->advance(90s);
  refresh(app, true);
  EXPECT_EQ(pendingRequests(), 1);
  EXPECT_TRUE(logged("待办检查暂缓中：门户要求 09:02 之后再试"));
  EXPECT_EQ(title(app.menu.lastCheckItem), "门户要求暂缓 · 09:02 后再检查");

  t.fake.clock->advance(30s);
  refresh(app, false);
  EXPECT_EQ(pendingRequests(), 2);
  EXPECT_EQ(title(app.menu.lastCheckItem), "上次检查 09:02 · 共 1 条");
  CheckRecord rec = record(CheckKind::Pending);
  EXPECT_EQ(rec.holdUntil, platform::SysTime{});
  EXPECT_EQ(rec.failures, 0);
  EXPECT_EQ(rec.lastSuccess, now());
}

TEST_F(Gates, WhatHoldsAndForHowLong) {
  struct Case {
    const char* what;
    json reply;
    seconds hold;  // 0: none
    PortalState state;
  } cases[] = {
      {"seconds past the cap",
       {{"status", 429}, {"headers", {{"Retry-After", "7200"}}}},
       3600s,
       PortalState::Ok},
      {"a date, on a 503",
       {{"status", 503}, {"headers", {{"Retry-After", "Sat, 28 Nov 2026 01:10:00 GMT"}}}},
       600s,
       PortalState::Offline},
      {"a date gone by",
       {{"status", 429}, {"headers", {{"Retry-After", "Sat, 28 Nov 2026 00:10:00 GMT"}}}},
       0s,
       PortalState::Ok},
      {"garbage",
       {{"status", 503}, {"headers", {{"Retry-After", "later"}}}},
       0s,
       PortalState::Offline},
      {"no header", {{"status", 429}}, 0s, PortalState::Ok},
      {"another status",
       {{"status", 500}, {"headers", {{"Retry-After", "60"}}}},
       0s,
       PortalState::Offline},
  };
  for (const auto& c : cases) {
    {
      std::lock_guard lk(app.stateMu);
      app.engine.check(CheckKind::Notices) = {};
      app.engine.portal.offline = false;
    }
    route("GET /portal/api/app/notices/unread", c.reply);
    refreshNotices(app, false);
    CheckRecord rec = record(CheckKind::Notices);
    EXPECT_EQ(
        rec.holdUntil == platform::SysTime{} ? 0s : duration_cast<seconds>(rec.holdUntil - now()),
        c.hold)
        << c.what;
    EXPECT_EQ(rec.failures, 1) << c.what;
    EXPECT_EQ(state(), c.state) << c.what;
    // A hold stops the next request; without one it goes.
    int before = requestsTo("GET", "/portal/api/app/notices/unread");
    refreshNotices(app, false);
    EXPECT_EQ(requestsTo("GET", "/portal/api/app/notices/unread") - before, c.hold > 0s ? 0 : 1)
        << c.what;
  }
}

TEST_F(Gates, OnlyAStrainedPortalIsBackedOff) {
  struct Case {
    const char* what;
    json reply;
    bool backsOff;
  } cases[] = {
      {"a 500", {{"status", 500}}, true},
      {"no answer", {{"close", true}}, true},
      {"a 429 without a hold", {{"status", 429}}, true},
      {"a 404", {{"status", 404}}, false},
      {"a body that does not decode", {{"body", "<html>"}}, false},
      {"the portal's own error", {{"json", {{"ok", false}, {"error", "维护中"}}}}, false},
  };
  for (const auto& c : cases) {
    {
      std::lock_guard lk(app.stateMu);
      app.engine.check(CheckKind::Pending) = {};
    }
    route("GET /portal/api/app/pending_all", c.reply);
    refresh(app, false);
    refresh(app, false);
    CheckRecord rec = record(CheckKind::Pending);
    EXPECT_EQ(rec.failures, 2) << c.what;
    EXPECT_EQ(rec.notBefore, c.backsOff ? now() + 60s : platform::SysTime{}) << c.what;
  }
  EXPECT_TRUE(logged("待办检查连续失败 2 次，09:01 后再试"));
}

TEST_F(Gates, ARefusedTokenIsSeenOnEveryViewOnce) {
  pending({item("A1"), item("B2")});
  notices({});
  refresh(app, false);
  const std::vector<std::uint8_t> plainIcon = t.fake.tray->builtinIcon;
  route("GET /portal/api/app/pending_all", {{"status", 401}});
  route("GET /portal/api/app/notices/unread", {{"status", 401}});
  refresh(app, false);
  EXPECT_EQ(state(), PortalState::TokenInvalid);
  EXPECT_TRUE(logged("令牌无效或已撤销（待办检查答复 401），暂停检查待办和公告，每小时问一次门户"));
  EXPECT_EQ(title(app.menu.pendingHdr), "令牌无效或已撤销，请重新设置");
  EXPECT_EQ(tooltip(), "Pemra · 令牌无效或已撤销，请重新设置");
  EXPECT_EQ(title(app.menu.lastCheckItem), "检查失败：令牌无效或已撤销，请重新设置");
  EXPECT_EQ(badge->states(), std::vector<std::string>{"token"});
  EXPECT_EQ(panel->states(), std::vector<std::string>{"token"});
  // The icon's lower right corner carries the amber mark; the rest is the icon.
  EXPECT_NE(t.fake.tray->icon(), plainIcon);
  auto mark = iconPixel(18, 23);
  EXPECT_GT(mark[0], 240);
  EXPECT_NEAR(mark[1], 194, 12);
  EXPECT_LT(mark[2], 50);
  EXPECT_EQ(mark[3], 255);
  EXPECT_EQ(iconPixel(3, 3), iconPixel(3, 3, plainIcon));
  EXPECT_EQ(iconPixel(10, 20), iconPixel(10, 20, plainIcon));
  // The lists stay what they were.
  EXPECT_EQ(title(app.menu.itemSlots[1]).substr(0, 2), "TB");

  // A second refusal changes nothing the views were given.
  refreshNotices(app, false);
  refresh(app, true);
  EXPECT_EQ(panel->states().size(), 1u);
  EXPECT_EQ(badge->states().size(), 1u);
  EXPECT_EQ(tooltip(), "Pemra · 令牌无效或已撤销，请重新设置");
  EXPECT_EQ(record(CheckKind::Pending).failures, 0);  // a 401 is no failure to back off

  // A check that the portal answers again ends the state on every view.
  pending({item("A1"), item("B2")});
  refresh(app, false);
  EXPECT_EQ(state(), PortalState::Ok);
  EXPECT_TRUE(logged("门户又接受令牌了，恢复检查"));
  EXPECT_EQ(title(app.menu.pendingHdr), "待你审批 2 条");
  EXPECT_TRUE(tooltip().starts_with("Pemra · 待办 2 条")) << tooltip();
  EXPECT_EQ(badge->states(), (std::vector<std::string>{"token", "ok"}));
  EXPECT_EQ(panel->states(), (std::vector<std::string>{"token", "ok"}));
  EXPECT_EQ(t.fake.tray->icon(), plainIcon);
}

TEST_F(Gates, AnUnreachablePortalIsOfflineUntilTheNextSuccess) {
  pending({item("A1")});
  refresh(app, false);
  route("GET /portal/api/app/pending_all", {{"close", true}});
  refresh(app, false);
  EXPECT_EQ(state(), PortalState::Offline);
  EXPECT_TRUE(logged("连不上门户（"));
  EXPECT_EQ(title(app.menu.pendingHdr), "连不上门户，稍后自动重试");
  EXPECT_EQ(tooltip(), "Pemra · 连不上门户，稍后自动重试");
  EXPECT_EQ(badge->states(), std::vector<std::string>{"offline"});
  auto mark = iconPixel(22, 17);  // the grey disc, above its bar
  EXPECT_NEAR(mark[0], 107, 12);
  EXPECT_NEAR(mark[2], 128, 12);

  route("GET /portal/api/app/pending_all", {{"status", 502}});
  refresh(app, false);
  EXPECT_EQ(badge->states().size(), 1u);
  EXPECT_EQ(title(app.menu.lastCheckItem), "检查失败：服务返回 502");

  pending({item("A1")});
  refresh(app, false);
  EXPECT_EQ(state(), PortalState::Ok);
  EXPECT_TRUE(logged("门户又连上了"));
  EXPECT_EQ(title(app.menu.pendingHdr), "待你审批 1 条");
  EXPECT_EQ(badge->states(), (std::vector<std::string>{"offline", "ok"}));
}

TEST_F(Gates, OtherFailuresKeepTheViewsAsTheyWere) {
  pending({item("A1")});
  refresh(app, false);
  std::string tip = tooltip();
  for (json reply : {json{{"status", 404}}, json{{"body", "<html>"}}, json{{"status", 429}}}) {
    route("GET /portal/api/app/pending_all", reply);
    refresh(app, false);
    EXPECT_EQ(state(), PortalState::Ok) << reply;
    EXPECT_EQ(tooltip(), tip) << reply;
    EXPECT_EQ(title(app.menu.pendingHdr), "待你审批 1 条") << reply;
  }
  EXPECT_TRUE(badge->states().empty());
}

TEST_F(Gates, AReplyToTheOldTokenDoesNotMoveTheNewOnesState) {
  route("GET /portal/api/app/pending_all", {{"status", 401}, {"delay_ms", 3000}});
  std::thread check([&] { refresh(app, false); });
  ASSERT_TRUE(eventually([&] { return pendingRequests() == 1; }));
  tokenSaved(app);  // while the old token's request is on its way
  check.join();
  EXPECT_EQ(state(), PortalState::Ok);
  EXPECT_TRUE(badge->states().empty());
}

TEST_F(Gates, ASavedTokenEndsTheStateAndChecksNoticesAtOnce) {
  route("GET /portal/api/app/pending_all", {{"status", 401}});
  route("GET /portal/api/app/notices/unread", {{"status", 500}});
  refresh(app, false);
  refreshNotices(app, false);
  refreshNotices(app, false);
  ASSERT_EQ(state(), PortalState::TokenInvalid);
  ASSERT_NE(record(CheckKind::Notices).notBefore, platform::SysTime{});
  notices({});
  tokenSaved(app);
  EXPECT_EQ(state(), PortalState::Ok);
  EXPECT_TRUE(logged("新令牌已保存，恢复检查"));
  EXPECT_EQ(record(CheckKind::Notices).notBefore, platform::SysTime{});  // the back-off ends too
  ASSERT_TRUE(eventually([&] { return logged("公告：未读 0 条，新增 0"); }));
  EXPECT_EQ(badge->states(), (std::vector<std::string>{"token", "ok"}));
  EXPECT_EQ(title(app.menu.pendingHdr), "现在没有等你审批的单");
}

}  // namespace
}  // namespace pemra::test
