#include "reminder/schedule.h"

#include <gtest/gtest.h>

#include "app/stop.h"
#include "reminder/engine_fixture.h"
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

}  // namespace
}  // namespace pemra::test
