#include "reminder/schedule.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/stop.h"
#include "reminder/engine_fixture.h"
#include "reminder/gates.h"
#include "reminder/notices.h"
#include "reminder/refresh.h"
#include "reminder/wake.h"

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
  // No pending-items check is under way (lastCheck changes before a check
  // ends, and a check meeting a running one is dropped).
  bool noCheckRunning() {
    return eventually([&] {
      std::lock_guard lk(app.stateMu);
      return !app.engine.refreshing;
    });
  }
  // Both loops (poller and updater) wait with their ends fixed, so the next
  // advance counts for them.
  bool quiet() {
    return eventually([&] { return t.fake.clock->pausing() == 2; });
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
  ASSERT_TRUE(noCheckRunning());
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
  // Moves the clock to the given second after the start once both loops
  // pause again, and waits for pred. (The updater looks at the wall clock
  // every minute, so the number of pauses says nothing about the poller.)
  void stepTo(std::chrono::seconds s, const std::function<bool()>& pred) {
    ASSERT_TRUE(quiet()) << s.count();
    // Both clocks move: the poller pauses on steady time.
    t.fake.clock->advance(
        std::chrono::duration_cast<std::chrono::milliseconds>(at(s) - t.fake.clock->now()));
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
  stepTo(30s, [&] { return pendingRequests() == 2 && noticeRequests() == 2; });
  // Two failures: 60 s; notices keep their 30 s.
  ASSERT_TRUE(quiet());
  EXPECT_EQ(due(CheckKind::Pending), at(90s));
  EXPECT_EQ(due(CheckKind::Notices), at(60s));
  stepTo(60s, [&] { return noticeRequests() == 3; });
  settle();
  EXPECT_EQ(pendingRequests(), 2);
  stepTo(90s, [&] { return pendingRequests() == 3; });
  ASSERT_TRUE(quiet());
  EXPECT_EQ(due(CheckKind::Pending), at(210s));  // three failures: 120 s
  EXPECT_TRUE(count("待办检查连续失败 3 次，09:03 后再试") == 1);

  pending({item("A1")});
  for (int s = 120; s <= 180; s += 30)
    stepTo(std::chrono::seconds(s), [&] { return noticeRequests() == 5 + (s - 120) / 30; });
  EXPECT_EQ(pendingRequests(), 3);
  stepTo(210s, [&] { return pendingRequests() == 4; });
  ASSERT_TRUE(quiet());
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
  stepTo(30s, [&] { return quiet(); });
  stepTo(60s, [&] { return quiet(); });
  EXPECT_EQ(pendingRequests(), 1);
  EXPECT_EQ(noticeRequests(), 1);
  EXPECT_EQ(pings(), 0);
  // One hour after the refusal the ping asks with the saved token.
  stepTo(3600s, [&] { return pings() == 1; });
  ASSERT_TRUE(quiet());
  EXPECT_EQ(pendingRequests(), 1);
  auto reqs = ns.requests();
  auto ping = std::find_if(reqs.begin(), reqs.end(), [](const json& r) {
    return r.value("path", "") == "/portal/api/app/ping";
  });
  ASSERT_NE(ping, reqs.end());
  EXPECT_EQ((*ping)["headers"].value("Authorization", ""), "Bearer tok-1");
  stepTo(3630s, [&] { return quiet(); });
  EXPECT_EQ(pings(), 1);

  // Taken again: pending items and notices are asked at once.
  route("GET /portal/api/app/ping",
        {{"json", {{"ok", true}, {"name", "王晓明"}, {"userNo", "1"}}}});
  pending({item("A1")});
  notices({});
  stepTo(7200s, [&] { return pings() == 2 && pendingRequests() == 2 && noticeRequests() == 2; });
  EXPECT_EQ(count("门户又接受令牌了，恢复检查"), 1);
  EXPECT_EQ(badge->states(), (std::vector<std::string>{"token", "ok"}));
}

// ---- wake-ups after sleep and network loss

using platform::WakeEvent;

json notice(std::int64_t id) {
  return {{"id", id},
          {"title", "公告" + std::to_string(id)},
          {"deptName", "校办"},
          {"publishedAt", "2026-11-27"},
          {"url", "https://example.edu/n/" + std::to_string(id)}};
}

constexpr const char* kResumedLine = "系统已唤醒，马上检查一次";
constexpr const char* kNetworkLine = "网络已恢复，马上检查一次";

// The schedule with a token, past its boot checks, both loops in their pauses.
class WakeUp : public Schedule {
 protected:
  void boot(const std::vector<json>& items, const std::vector<json>& unread) {
    pending(items);
    notices(unread);
    startSchedule(app);
    // Boot pops up what is new: the item card opens the whole panel, and new
    // notices open their card once more.
    std::size_t noticeCards = (items.empty() ? 0 : 1) + (unread.empty() ? 0 : 1);
    ASSERT_TRUE(eventually([&] {
      return lastCheckText(app) == "09:00" && count("公告：未读") == 1 && updates().size() == 1 &&
             popUps("notice").size() == noticeCards;
    }));
    ASSERT_TRUE(noCheckRunning());
    ASSERT_TRUE(quiet());
    panel->clear();
  }
  // Moves the clock in steps, each once both loops have seen the last, until pred holds.
  bool stepUntil(std::chrono::milliseconds step, const std::function<bool()>& pred) {
    for (int i = 0; i < 10; ++i) {
      if (!quiet()) return false;
      if (pred()) return true;
      t.fake.clock->advance(step);
    }
    return quiet() && pred();
  }
  int noticeRequests() const { return requestsTo("GET", "/portal/api/app/notices/unread"); }
  void fire(WakeEvent e) { ASSERT_TRUE(t.fake.wake->fire(e)); }
  // The section refills that popped the panel up (closed sections opened again).
  std::vector<PanelCall> popUps(const std::string& section) const {
    std::vector<PanelCall> out;
    for (const auto& c : panel->fills())
      if (c.what == section && c.flag) out.push_back(c);
    return out;
  }
};

TEST_F(WakeUp, ABurstOfEventsGivesOneCheckOfEachKindAfterTheSettlingTime) {
  boot({item("A1")}, {notice(1)});
  int polls = pendingRequests(), unread = noticeRequests();
  t.fake.clock->advance(10s);  // partway through the 30-second interval
  ASSERT_TRUE(quiet());
  t.fake.clock->suspend(3h);
  fire(WakeEvent::Resumed);
  fire(WakeEvent::NetworkBack);
  t.fake.clock->advance(kWakeSettle - 1s);
  settle();
  EXPECT_EQ(pendingRequests(), polls);  // still waiting for the other signs
  fire(WakeEvent::NetworkBack);
  t.fake.clock->advance(1s);
  ASSERT_TRUE(eventually([&] { return pendingRequests() == polls + 1; }));
  ASSERT_TRUE(eventually([&] { return noticeRequests() == unread + 1; }));
  ASSERT_TRUE(quiet());
  settle();
  EXPECT_EQ(pendingRequests(), polls + 1);
  EXPECT_EQ(noticeRequests(), unread + 1);
  EXPECT_EQ(count(kResumedLine), 1);
  EXPECT_EQ(count(kNetworkLine), 0);  // those joined the resume's check
  EXPECT_EQ(lastCheckText(app), "12:00");

  // The next cycle is one interval after that check; the cycle that was under
  // way before the sleep (due 15 seconds after it) is not run.
  t.fake.clock->advance(29s);
  settle();
  EXPECT_EQ(pendingRequests(), polls + 1);
  t.fake.clock->advance(1s);
  ASSERT_TRUE(eventually([&] { return pendingRequests() == polls + 2; }));
  ASSERT_TRUE(eventually([&] { return noticeRequests() == unread + 2; }));
}

TEST_F(WakeUp, APortalHoldOutlastsTheWakeUp) {
  boot({item("A1")}, {});
  int polls = pendingRequests(), unread = noticeRequests();
  const auto holdEnd = t.fake.clock->now() + 10min;
  {
    std::lock_guard lk(app.stateMu);
    CheckRecord& rec = app.engine.check(CheckKind::Pending);
    rec.notBefore = rec.due = holdEnd;
  }
  fire(WakeEvent::Resumed);
  t.fake.clock->advance(kWakeSettle);
  ASSERT_TRUE(eventually([&] { return noticeRequests() == unread + 1; }));
  ASSERT_TRUE(quiet());
  EXPECT_EQ(pendingRequests(), polls);  // the portal asked for ten minutes' rest
  std::lock_guard lk(app.stateMu);
  EXPECT_EQ(app.engine.check(CheckKind::Pending).due, holdEnd);
}

TEST_F(WakeUp, AnEventAfterTheCheckBeganGetsACheckOfItsOwn) {
  boot({item("A1")}, {});
  int polls = pendingRequests();
  fire(WakeEvent::Resumed);
  t.fake.clock->advance(kWakeSettle);
  ASSERT_TRUE(eventually([&] { return pendingRequests() == polls + 1; }));
  ASSERT_TRUE(quiet());
  // The network came back only after the first check (which may have failed).
  fire(WakeEvent::NetworkBack);
  t.fake.clock->advance(kWakeSettle);
  ASSERT_TRUE(eventually([&] { return pendingRequests() == polls + 2; }));
  EXPECT_EQ(count(kResumedLine), 1);
  EXPECT_EQ(count(kNetworkLine), 1);
}

struct PopUpCase {
  const char* name;
  std::vector<std::string> before, after;  // pending SNs at boot and on waking
  std::vector<std::int64_t> unreadBefore, unreadAfter;
  std::chrono::minutes asleep;
  std::vector<std::string> poppedItems;  // empty: the item card did not pop up
  // The notice card was opened again: by a notice pop-up, or with the whole
  // panel by an item pop-up.
  bool noticeCardOpened;
};
void PrintTo(const PopUpCase& c, std::ostream* os) { *os << c.name; }

class WakeUpPopUps : public WakeUp, public ::testing::WithParamInterface<PopUpCase> {};

TEST_P(WakeUpPopUps, TheCheckAfterWakingFollowsTheUsualRules) {
  const PopUpCase& c = GetParam();
  auto items = [](const std::vector<std::string>& sns) {
    std::vector<json> out;
    for (const auto& sn : sns) out.push_back(item(sn));
    return out;
  };
  auto unread = [](const std::vector<std::int64_t>& ids) {
    std::vector<json> out;
    for (auto id : ids) out.push_back(notice(id));
    return out;
  };
  boot(items(c.before), unread(c.unreadBefore));
  int polls = pendingRequests();
  pending(items(c.after));
  notices(unread(c.unreadAfter));
  t.fake.clock->suspend(c.asleep);
  fire(WakeEvent::Resumed);
  t.fake.clock->advance(kWakeSettle);
  ASSERT_TRUE(eventually([&] { return count("公告：未读") == 2; }));
  ASSERT_TRUE(quiet());
  EXPECT_EQ(pendingRequests(), polls + 1);
  auto shown = popUps("approval");
  if (c.poppedItems.empty()) {
    EXPECT_TRUE(shown.empty());
  } else {
    ASSERT_EQ(shown.size(), 1u);
    std::vector<std::string> sns;
    for (const auto& i : shown[0].items) sns.push_back(i.SN);
    EXPECT_EQ(sns, c.poppedItems);
  }
  EXPECT_EQ(popUps("notice").size(), c.noticeCardOpened ? 1u : 0u);

  // Nothing more: the next cycle has nothing to remind of.
  panel->clear();
  t.fake.clock->advance(30s);
  ASSERT_TRUE(eventually([&] { return pendingRequests() == polls + 2; }));
  ASSERT_TRUE(eventually([&] { return count("公告：未读") == 3; }));
  EXPECT_TRUE(popUps("approval").empty());
  EXPECT_TRUE(popUps("notice").empty());
}

using namespace std::chrono;
INSTANTIATE_TEST_SUITE_P(
    Cases, WakeUpPopUps,
    ::testing::Values(
        PopUpCase{"SeenItemsTheSameDay", {"A1"}, {"A1"}, {1}, {1}, 2h, {}, false},
        // The card shows the whole list; the reminder was for A2.
        PopUpCase{
            "AnItemThatCameDuringTheSleep", {"A1"}, {"A1", "A2"}, {1}, {1}, 2h, {"A1", "A2"}, true},
        PopUpCase{"ANoticeThatCameDuringTheSleep", {"A1"}, {"A1"}, {1}, {1, 2}, 2h, {}, true},
        // The day's first check reminds of the whole list once, as on any morning.
        PopUpCase{"SeenItemsTheNextMorning", {"A1"}, {"A1"}, {1}, {1}, 23h + 30min, {"A1"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct UpdaterCase {
  const char* name;
  bool resume;                         // a resume event comes after the sleep
  std::chrono::milliseconds awake;     // steady time that passes after it
  std::chrono::milliseconds wallJump;  // how the wall clock moved while asleep
};
void PrintTo(const UpdaterCase& c, std::ostream* os) { *os << c.name; }

class WakeUpUpdater : public WakeUp, public ::testing::WithParamInterface<UpdaterCase> {};

TEST_P(WakeUpUpdater, TheSixHoursAreWallClockTime) {
  const UpdaterCase& c = GetParam();
  boot({item("A1")}, {});
  t.fake.clock->advance(2h);
  ASSERT_TRUE(quiet());
  t.fake.clock->suspend(c.wallJump);
  if (c.resume) fire(WakeEvent::Resumed);
  t.fake.clock->advance(c.awake);
  ASSERT_TRUE(eventually([&] { return updates().size() == 2; }));
  EXPECT_EQ(updates()[1], false);
  // The next one is six hours after that one.
  ASSERT_TRUE(quiet());
  t.fake.clock->advance(6h - 2min);
  ASSERT_TRUE(quiet());
  settle();
  EXPECT_EQ(updates().size(), 2u);
  ASSERT_TRUE(stepUntil(1min, [&] { return updates().size() == 3; }));
}

INSTANTIATE_TEST_SUITE_P(Cases, WakeUpUpdater,
                         ::testing::Values(
                             // At once after the wake-up's check, the week's sleep counted.
                             UpdaterCase{"AfterAResume", true, kWakeSettle, 7 * 24h},
                             // Without any event, within a minute of steady time.
                             UpdaterCase{"WithoutAnEvent", false, kWallLook, 7 * 24h},
                             // Four of the six hours were spent asleep: two more hours awake do it.
                             UpdaterCase{"AfterAShortSleep", false, 2h, 2h}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WakeUp, AWallClockSetBackDoesNotHoldTheUpdaterBack) {
  boot({item("A1")}, {});
  t.fake.clock->set(t.fake.clock->now() - 48h);
  // The updater sees it within a minute and counts its six hours from there.
  t.fake.clock->advance(kWallLook);
  ASSERT_TRUE(quiet());
  t.fake.clock->advance(6h - 2min);
  ASSERT_TRUE(quiet());
  settle();
  EXPECT_EQ(updates().size(), 1u);
  ASSERT_TRUE(stepUntil(1min, [&] { return updates().size() == 2; }));
}

TEST_F(WakeUp, KindsTheSystemCannotReportAreLoggedOnce) {
  t.fake.wake->unwatched = {{WakeEvent::Resumed, "没有系统总线"}};
  boot({}, {});
  EXPECT_EQ(count("无法监听系统唤醒: 没有系统总线"), 1);
  EXPECT_EQ(count("无法监听网络恢复"), 0);
  EXPECT_EQ(t.fake.wake->starts, 1);
}

TEST_F(WakeUp, AnAppThatEndsStopsItsWatch) {
  {
    App other(t.fake.platform);
    startWakeWatch(other);
    EXPECT_TRUE(t.fake.wake->fire(WakeEvent::Resumed));
  }
  EXPECT_FALSE(t.fake.wake->fire(WakeEvent::Resumed));  // would reach the App that is gone
}

}  // namespace
}  // namespace pemra::test
