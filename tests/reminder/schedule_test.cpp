#include "reminder/schedule.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/stop.h"
#include "reminder/engine_fixture.h"
#include "reminder/gates.h"
#include "reminder/notices.h"
#include "reminder/refresh.h"

namespace pemra::test {
namespace {

using namespace std::chrono_literals;

// The pending-items check's log line of a cycle without a token (the leading
// blank keeps the notice check's "公告检查失败: …" out of the count).
constexpr const char* kNoTokenCycle = " 检查失败: 还没有填写令牌";

TEST(PollSeconds, SmallValuesRunEveryThirtySeconds) {
  struct Case {
    std::int64_t configured;
    int used;
  } cases[] = {{0, 30}, {4, 30}, {-7, 30}, {5, 5}, {10, 10}, {3600, 3600}};
  for (const auto& c : cases) EXPECT_EQ(pollSeconds(c.configured), c.used) << c.configured;
}

// The loops sleep on the fake clock, which moves only when the test moves it.
class Schedule : public EngineTest {
 protected:
  Schedule() {
    t.fake.clock->autoAdvance = false;
    app.hooks.openSetupPage = [this] { ++setupPages; };
    app.hooks.checkUpdate = [this](bool manual) {
      std::lock_guard lk(mu);
      updateChecks.push_back(manual);
    };
  }
  ~Schedule() override {
    // A loop ends at the top of its next cycle once the stop signal is set.
    markStopping();
    t.fake.clock->autoAdvance = true;
    t.fake.clock->advance(7h);
    app.tasks.joinAll();
  }
  int sleeps() const { return t.fake.clock->sleeps.load(); }
  int count(const std::string& line) const {
    std::string log = t.log();
    int n = 0;
    for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  }
  std::vector<bool> updates() {
    std::lock_guard lk(mu);
    return updateChecks;
  }
  // Moves the clock in steps until pred holds: a sleeper that was just
  // starting when the clock moved still wakes on a later step.
  bool advanceUntil(std::chrono::milliseconds step, const std::function<bool()>& pred) {
    for (int i = 0; i < 5; ++i) {
      t.fake.clock->advance(step);
      if (eventually([&] { return pred(); })) return true;
    }
    return false;
  }
  // Gives other threads a moment; only used to show that something did NOT happen.
  static void settle() { std::this_thread::sleep_for(50ms); }

  std::atomic<int> setupPages{0};
  std::mutex mu;
  std::vector<bool> updateChecks;
};

TEST_F(Schedule, WithoutATokenOpensTheSettingsPageAndOnlyPolls) {
  app.cfg.Token.clear();
  startSchedule(app);
  EXPECT_EQ(setupPages, 1);
  EXPECT_EQ(count("没有令牌 → 打开设置页"), 1);
  EXPECT_EQ(title(app.menu.pendingHdr), "现在没有等你审批的单");
  EXPECT_EQ(panel->count("start"), 1);
  EXPECT_EQ(badge->starts, 1);
  ASSERT_TRUE(eventually([&] { return sleeps() >= 1; }));  // the poller sleeps first
  EXPECT_EQ(pendingRequests(), 0);
  ASSERT_TRUE(advanceUntil(30s, [&] { return count(kNoTokenCycle) >= 1; }));
  // The menu's title follows the log line.
  EXPECT_TRUE(eventually([&] {
    return title(app.menu.lastCheckItem) == "检查失败：还没有填写令牌";
  })) << title(app.menu.lastCheckItem);
  t.fake.clock->advance(7h);
  settle();
  EXPECT_TRUE(updates().empty());
}

TEST_F(Schedule, ABadgeTurnedOffByPolicyIsNeverStarted) {
  app.cfg.Token.clear();
  {
    std::lock_guard lk(app.stateMu);
    app.policy.badgeOn = false;
  }
  startSchedule(app);
  EXPECT_EQ(panel->count("start"), 1);
  EXPECT_EQ(badge->starts, 0);
}

TEST_F(Schedule, WithATokenRunsTheBootChecksAndUpdatesEverySixHours) {
  app.cfg.ShowNews = true;
  pending({item("A1")});
  notices({});
  news({});
  startSchedule(app);
  // Every boot check has finished (a poller check meeting a running one would be dropped).
  ASSERT_TRUE(eventually([&] {
    return lastCheckText(app) == "09:00" && count("公告：未读 0 条") == 1 &&
           count("新闻：0 条") == 1 && updates().size() == 1;
  }));
  EXPECT_EQ(pendingRequests(), 1);
  EXPECT_EQ(requestsTo("GET", "/portal/api/app/notices/unread"), 1);
  EXPECT_EQ(requestsTo("GET", "/portal/api/app/news"), 1);
  EXPECT_EQ(updates(), std::vector<bool>{false});
  EXPECT_EQ(setupPages, 0);
  ASSERT_TRUE(eventually([&] { return sleeps() >= 2; }));  // poller and updater
  t.fake.clock->advance(6h - 1min);
  ASSERT_TRUE(eventually([&] { return pendingRequests() >= 2; }));  // the poller woke
  settle();
  EXPECT_EQ(updates().size(), 1u);
  ASSERT_TRUE(advanceUntil(1min, [&] { return updates().size() >= 2; }));
  EXPECT_EQ(updates()[1], false);
}

TEST_F(Schedule, ANewIntervalAppliesFromTheNextCycle) {
  app.cfg.Token.clear();
  app.cfg.IntervalSec = 3600;
  auto cycles = [&] { return count(kNoTokenCycle); };
  startSchedule(app);
  ASSERT_TRUE(eventually([&] { return sleeps() >= 1; }));
  {
    std::lock_guard lk(app.stateMu);
    app.cfg.IntervalSec = 10;
  }
  t.fake.clock->advance(20s);
  settle();
  EXPECT_EQ(cycles(), 0);  // the hour-long sleep is not cut short
  ASSERT_TRUE(advanceUntil(3600s, [&] { return cycles() >= 1; }));
  ASSERT_TRUE(eventually([&] { return sleeps() >= 2; }));
  ASSERT_TRUE(advanceUntil(20s, [&] { return cycles() >= 2; }));
}

TEST_F(Schedule, QuitDuringASleepRunsThatCycleAndNoMore) {
  app.cfg.Token.clear();
  startSchedule(app);
  ASSERT_TRUE(eventually([&] { return sleeps() >= 1; }));
  markStopping();
  ASSERT_TRUE(advanceUntil(30s, [&] { return count(kNoTokenCycle) == 1; }));
  t.fake.clock->autoAdvance = true;
  app.tasks.joinAll();  // the poller has ended by itself
  EXPECT_EQ(count(kNoTokenCycle), 1);
}

TEST_F(Schedule, PollerTickDuringAManualCheckStillFetchesNotices) {
  pending({item("A1")});
  notices({});
  badge->holdNext();
  std::thread manual([&] { refresh(app, true); });
  bool held = badge->waitHeld();
  // One poller cycle by hand, as the loop runs it.
  refresh(app, false);
  refreshNotices(app, false);
  badge->release();
  manual.join();
  ASSERT_TRUE(held);
  EXPECT_EQ(pendingRequests(), 1);
  EXPECT_EQ(requestsTo("GET", "/portal/api/app/notices/unread"), 1);
}

// The poller's due times, with the back-off's jitter fixed at none.
class PollerGates : public Schedule {
 protected:
  PollerGates() {
    app.engine.jitter = [] { return 0.0; };
  }
  platform::SysTime at(std::chrono::seconds s) const {
    return platform::SysTime(t.fake.clock->defaultStart()) + s;
  }
  platform::SysTime due(CheckKind k) {
    std::lock_guard lk(app.stateMu);
    return app.engine.check(k).due;
  }
  int noticeRequests() const { return requestsTo("GET", "/portal/api/app/notices/unread"); }
  int pings() const { return requestsTo("GET", "/portal/api/app/ping"); }
  // Moves the clock to the given second after the start once the poller
  // sleeps again (n sleeps in all), and waits for pred.
  void stepTo(std::chrono::seconds s, int sleepsBefore, const std::function<bool()>& pred) {
    ASSERT_TRUE(eventually([&] { return sleeps() >= sleepsBefore; })) << sleeps();
    t.fake.clock->set(at(s));
    ASSERT_TRUE(eventually(pred)) << s.count();
  }
};

TEST_F(PollerGates, FailuresInARowBackOffAndTheFirstSuccessRestoresTheInterval) {
  route("GET /portal/api/app/pending_all", {{"status", 500}});
  notices({});
  startSchedule(app);  // the boot check fails once: the plain interval still
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lk(app.stateMu);
    return app.engine.check(CheckKind::Pending).failures == 1 && !app.engine.refreshing &&
           app.engine.check(CheckKind::Notices).lastSuccess != platform::SysTime{};
  }));
  // Sleeps: the updater's and the poller's first.
  stepTo(30s, 2, [&] { return pendingRequests() == 2 && noticeRequests() == 2; });
  // Two failures: 60 s; notices keep their 30 s.
  ASSERT_TRUE(eventually([&] { return sleeps() >= 3; }));
  EXPECT_EQ(due(CheckKind::Pending), at(90s));
  EXPECT_EQ(due(CheckKind::Notices), at(60s));
  stepTo(60s, 3, [&] { return noticeRequests() == 3; });
  settle();
  EXPECT_EQ(pendingRequests(), 2);
  stepTo(90s, 4, [&] { return pendingRequests() == 3; });
  ASSERT_TRUE(eventually([&] { return sleeps() >= 5; }));
  EXPECT_EQ(due(CheckKind::Pending), at(210s));  // three failures: 120 s
  EXPECT_TRUE(count("待办检查连续失败 3 次，09:03 后再试") == 1);

  pending({item("A1")});
  for (int s = 120, n = 5; s <= 180; s += 30, ++n)
    stepTo(std::chrono::seconds(s), n, [&] { return noticeRequests() == 5 + (s - 120) / 30; });
  EXPECT_EQ(pendingRequests(), 3);
  stepTo(210s, 8, [&] { return pendingRequests() == 4; });
  ASSERT_TRUE(eventually([&] { return sleeps() >= 9; }));
  EXPECT_EQ(due(CheckKind::Pending), at(240s));  // the interval again
}

TEST_F(PollerGates, ARefusedTokenPausesPollingAndTheHourlyPingResumesIt) {
  route("GET /portal/api/app/pending_all", {{"status", 401}});
  route("GET /portal/api/app/notices/unread", {{"status", 401}});
  route("GET /portal/api/app/ping", {{"status", 401}});
  startSchedule(app);
  ASSERT_TRUE(eventually([&] { return pendingRequests() == 1 && noticeRequests() == 1; }));
  ASSERT_TRUE(eventually([&] { return count("暂停检查待办和公告") == 1; }));
  // Paused: the poller wakes at its pace and asks nothing.
  stepTo(30s, 2, [&] { return sleeps() >= 3; });
  stepTo(60s, 3, [&] { return sleeps() >= 4; });
  EXPECT_EQ(pendingRequests(), 1);
  EXPECT_EQ(noticeRequests(), 1);
  EXPECT_EQ(pings(), 0);
  // One hour after the refusal the ping asks with the saved token.
  stepTo(3600s, 4, [&] { return pings() == 1; });
  ASSERT_TRUE(eventually([&] { return sleeps() >= 5; }));
  EXPECT_EQ(pendingRequests(), 1);
  auto reqs = ns.requests();
  auto ping = std::find_if(reqs.begin(), reqs.end(), [](const json& r) {
    return r.value("path", "") == "/portal/api/app/ping";
  });
  ASSERT_NE(ping, reqs.end());
  EXPECT_EQ((*ping)["headers"].value("Authorization", ""), "Bearer tok-1");
  stepTo(3630s, 5, [&] { return sleeps() >= 6; });
  EXPECT_EQ(pings(), 1);

  // Taken again: pending items and notices are asked at once.
  route("GET /portal/api/app/ping",
        {{"json", {{"ok", true}, {"name", "王晓明"}, {"userNo", "1"}}}});
  pending({item("A1")});
  notices({});
  stepTo(7200s, 6, [&] { return pings() == 2 && pendingRequests() == 2 && noticeRequests() == 2; });
  EXPECT_EQ(count("门户又接受令牌了，恢复检查"), 1);
  EXPECT_EQ(badge->states(), (std::vector<std::string>{"token", "ok"}));
}

}  // namespace
}  // namespace pemra::test
