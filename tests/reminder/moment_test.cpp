// Pop-ups that wait for the moment: the decision as a table over the local
// time, the rules and the system's answer; then the engine holding a pop-up
// through real checks against the portal simulator and releasing one digest.
#include "reminder/moment.h"

#include <gtest/gtest.h>

#include <chrono>

#include "config/config.h"
#include "context/config_io.h"
#include "reminder/engine_fixture.h"
#include "reminder/notices.h"
#include "reminder/refresh.h"
#include "support/test_env.h"

namespace pemra::test {
namespace {

using namespace std::chrono;
using platform::Availability;

// A local time in UTC+8, the fake clock's zone, and its Unix seconds.
struct At {
  platform::LocalTime local;
  std::int64_t unix;
};
At at(int y, int mo, int d, int h, int mi, int s = 0) {
  sys_days day{year{y} / month{static_cast<unsigned>(mo)} /
               std::chrono::day{static_cast<unsigned>(d)}};
  auto t = day + hours{h} + minutes{mi} + seconds{s} - hours{8};
  return {{y, mo, d, h, mi, s}, duration_cast<seconds>(t.time_since_epoch()).count()};
}

MomentRules rules(const char* from, const char* to, bool weekends = false,
                  std::int64_t snooze = 0) {
  Config c;
  c.QuietFrom = from;
  c.QuietTo = to;
  c.QuietWeekends = weekends;
  c.PopupSnoozeUntil = snooze;
  return momentRulesOf(c);
}

TEST(Moment, DecisionTable) {
  // 2026-11-25 is a Wednesday, 11-28 a Saturday, 11-29 a Sunday, 11-30 a Monday.
  const std::int64_t wedNoon = at(2026, 11, 25, 12, 0).unix;
  struct Case {
    const char* name;
    MomentRules rules;
    At now;
    Availability system;
    Hold hold;
    std::int64_t until;
  } cases[] = {
      {"free", rules("", ""), at(2026, 11, 25, 12, 0), Availability::Free, Hold::Free, 0},
      {"a presentation", rules("", ""), at(2026, 11, 25, 12, 0), Availability::Busy, Hold::Busy, 0},
      {"the system cannot say", rules("", ""), at(2026, 11, 25, 12, 0), Availability::Unknown,
       Hold::Free, 0},
      {"quiet before midnight", rules("22:00", "07:30"), at(2026, 11, 25, 23, 10, 20),
       Availability::Free, Hold::Quiet, at(2026, 11, 26, 7, 30).unix},
      {"quiet after midnight", rules("22:00", "07:30"), at(2026, 11, 26, 2, 0), Availability::Free,
       Hold::Quiet, at(2026, 11, 26, 7, 30).unix},
      {"quiet begins on its minute", rules("22:00", "07:30"), at(2026, 11, 25, 22, 0),
       Availability::Free, Hold::Quiet, at(2026, 11, 26, 7, 30).unix},
      {"quiet ends on its minute", rules("22:00", "07:30"), at(2026, 11, 26, 7, 30),
       Availability::Busy, Hold::Busy, 0},
      {"the minute before quiet", rules("22:00", "07:30"), at(2026, 11, 25, 21, 59),
       Availability::Free, Hold::Free, 0},
      {"a quiet lunch", rules("12:00", "13:00"), at(2026, 11, 25, 12, 30), Availability::Free,
       Hold::Quiet, at(2026, 11, 25, 13, 0).unix},
      {"equal ends are no quiet period", rules("12:00", "12:00"), at(2026, 11, 25, 12, 0),
       Availability::Free, Hold::Free, 0},
      {"one end is not a quiet period", rules("12:00", ""), at(2026, 11, 25, 12, 30),
       Availability::Free, Hold::Free, 0},
      {"a weekend", rules("", "", true), at(2026, 11, 28, 10, 0), Availability::Free, Hold::Weekend,
       at(2026, 11, 30, 0, 0).unix},
      {"a weekend into a quiet Monday morning", rules("22:00", "07:30", true),
       at(2026, 11, 29, 23, 0), Availability::Free, Hold::Weekend, at(2026, 11, 30, 7, 30).unix},
      {"a quiet Friday night runs into the weekend", rules("22:00", "07:30", true),
       at(2026, 11, 27, 23, 0), Availability::Free, Hold::Quiet, at(2026, 11, 30, 7, 30).unix},
      {"weekends off", rules("", "", false), at(2026, 11, 28, 10, 0), Availability::Free,
       Hold::Free, 0},
      {"a weekday with weekends on", rules("", "", true), at(2026, 11, 25, 12, 0),
       Availability::Free, Hold::Free, 0},
      {"snoozed, busy and quiet at once", rules("11:00", "13:00", true, wedNoon + 600),
       at(2026, 11, 25, 12, 0), Availability::Busy, Hold::Snoozed, wedNoon + 600},
      {"a snooze that has ended", rules("", "", false, wedNoon), at(2026, 11, 25, 12, 0),
       Availability::Busy, Hold::Busy, 0},
      {"snoozed until resumed", rules("", "", false, kSnoozeUntilResumed), at(2026, 11, 25, 12, 0),
       Availability::Free, Hold::Snoozed, 0},
  };
  for (const Case& c : cases) {
    MomentDecision d = decideMoment(c.rules, c.now.local, c.now.unix, c.system);
    EXPECT_EQ(holdName(d.hold), holdName(c.hold)) << c.name;
    EXPECT_EQ(d.until, c.until) << c.name;
  }
}

TEST(Moment, QuietTimesAndSnoozeEnds) {
  struct Text {
    const char* text;
    int minutes;
  } texts[] = {{"00:00", 0}, {"07:30", 450}, {"23:59", 1439}, {"24:00", -1},
               {"7:30", -1}, {"07:60", -1},  {"", -1},        {"07:30 ", -1}};
  for (const Text& t : texts) EXPECT_EQ(minutesOfDay(t.text), t.minutes) << t.text;
  EXPECT_EQ(weekdayOf(2026, 11, 28), 6);
  EXPECT_EQ(weekdayOf(2026, 11, 29), 0);

  struct Snooze {
    SnoozeChoice choice;
    At now;
    std::int64_t end;
  } snoozes[] = {
      {SnoozeChoice::OneHour, at(2026, 11, 28, 9, 0), at(2026, 11, 28, 10, 0).unix},
      {SnoozeChoice::TomorrowMorning, at(2026, 11, 28, 9, 0, 30), at(2026, 11, 29, 8, 0).unix},
      {SnoozeChoice::TomorrowMorning, at(2026, 11, 28, 23, 30), at(2026, 11, 29, 8, 0).unix},
      {SnoozeChoice::TomorrowMorning, at(2026, 12, 31, 0, 10), at(2027, 1, 1, 8, 0).unix},
      {SnoozeChoice::UntilResumed, at(2026, 11, 28, 9, 0), kSnoozeUntilResumed},
  };
  for (const Snooze& s : snoozes) EXPECT_EQ(snoozeEnd(s.choice, s.now.local, s.now.unix), s.end);
}

TEST(Moment, DigestCountsOnlyWhatTheListsStillHold) {
  Arrivals held{{"A2", "A3", "GONE"}, {102, 999}};
  std::vector<Item> pending{{.SN = "A1"}, {.SN = "A2"}, {.SN = "A3"}};
  std::vector<Notice> notices{{.ID = 101}, {.ID = 102}};
  DigestCounts c = digestCounts(held, pending, notices);
  EXPECT_EQ(c.approval, 2);
  EXPECT_EQ(c.notice, 1);
  EXPECT_EQ(digestCounts({}, pending, notices).approval, 0);
}

json notice(int id) {
  return {{"id", id}, {"title", "N" + std::to_string(id)}, {"url", "https://example.edu/n"}};
}

class HeldPopUp : public EngineTest {
 protected:
  fake::FakeAttention& system() { return *t.fake.attention; }
  bool logs(const std::string& line) { return t.log().find(line) != std::string::npos; }
  std::size_t count(const std::string& line) {
    std::string log = t.log();
    std::size_t n = 0;
    for (auto p = log.find(line); p != std::string::npos; p = log.find(line, p + 1)) ++n;
    return n;
  }
  void quiet(const char* from, const char* to) {
    std::lock_guard lk(app.stateMu);
    app.cfg.QuietFrom = from;
    app.cfg.QuietTo = to;
  }
};

TEST_F(HeldPopUp, APresentationHoldsThePopUpAndItsEndReleasesOneDigest) {
  system().set(Availability::Busy, "QUNS_PRESENTATION_MODE");
  pending({item("A1")});
  refresh(app, false);
  EXPECT_EQ(panel->shown(), 0);
  EXPECT_TRUE(logs("弹出暂缓：正在演示或全屏（QUNS_PRESENTATION_MODE）"));
  // The tray and the badge update as usual.
  EXPECT_EQ(badge->updates().back(), std::make_pair(1, 0));
  EXPECT_EQ(title(app.menu.pendingHdr), "待你审批 1 条");
  EXPECT_EQ(holdReport(app).state, "busy");
  EXPECT_TRUE(holdReport(app).waiting);

  // More arrives while the slides are up: still one hold, no pop-up.
  pending({item("A1"), item("A2")});
  notices({notice(101)});
  refresh(app, false);
  refreshNotices(app, false);
  EXPECT_EQ(panel->shown(), 0);
  EXPECT_EQ(count("弹出暂缓："), 1u);

  // The presentation ends; the next poll cycle's check releases one pop-up.
  system().set(Availability::Free, "QUNS_ACCEPTS_NOTIFICATIONS");
  refresh(app, false);
  EXPECT_EQ(panel->shown(), 1);
  EXPECT_TRUE(logs("弹出放行：期间新到待办 2 条、公告 1 条"));
  EXPECT_EQ(panel->arrived(), (std::vector<std::pair<int, int>>{{2, 1}}));
  auto fills = panel->fills();
  ASSERT_EQ(fills.size(), 3u);  // all cards, closed ones opened again
  EXPECT_EQ(fills[0].items.size(), 2u);
  EXPECT_EQ(fills[1].items.size(), 1u);
  EXPECT_TRUE(fills[0].flag && fills[1].flag);
  EXPECT_FALSE(holdReport(app).waiting);

  refresh(app, false);
  refreshNotices(app, false);
  EXPECT_EQ(panel->shown(), 1);  // never one pop-up per held check
}

TEST_F(HeldPopUp, TheEndOfAPresentationIsSeenWithoutACheckToo) {
  t.fake.clock->autoAdvance = false;
  system().set(Availability::Busy, "全屏窗口 0x400001");
  pending({item("A1")});
  refresh(app, false);
  ASSERT_EQ(panel->shown(), 0);
  system().set(Availability::Free);
  t.fake.clock->advance(kBusyRecheck + 1s);
  EXPECT_TRUE(eventually([&] { return panel->shown() == 1; }));
  EXPECT_EQ(panel->arrived(), (std::vector<std::pair<int, int>>{{1, 0}}));
}

TEST_F(HeldPopUp, PopUpsTheUserAsksForAreNeverHeldAndEndTheHold) {
  system().set(Availability::Busy, "QUNS_BUSY");
  pending({item("A1")});
  refresh(app, false);
  ASSERT_EQ(panel->shown(), 0);
  refresh(app, true);  // a manual check shows the cards at once
  EXPECT_EQ(panel->shown(), 1);
  EXPECT_FALSE(holdReport(app).waiting);
  system().set(Availability::Free);
  refresh(app, false);
  EXPECT_EQ(panel->shown(), 1);  // seen already: no digest afterwards
  openAllCards(app);
  EXPECT_EQ(panel->shown(), 2);
}

TEST_F(HeldPopUp, WhenTheSystemCannotSayItPopsUpAsBeforeAndSaysSoOnce) {
  system().set(Availability::Unknown, "桌面没有给出活动窗口（_NET_ACTIVE_WINDOW）");
  pending({item("A1")});
  refresh(app, false);
  pending({item("A1"), item("A2")});
  refresh(app, false);
  EXPECT_EQ(panel->shown(), 2);
  EXPECT_EQ(count("无法判断是否在演示或全屏：桌面没有给出活动窗口（_NET_ACTIVE_WINDOW）；照常弹出"),
            1u);
  // Nothing new: the system is not even asked.
  const std::size_t asked = system().asked().size();
  refresh(app, false);
  EXPECT_EQ(system().asked().size(), asked);
}

TEST_F(HeldPopUp, QuietHoursHoldUntilTheirEndByTheClock) {
  t.fake.clock->autoAdvance = false;
  quiet("08:30", "10:00");           // the fake clock starts at 09:00
  system().set(Availability::Busy);  // not asked inside quiet hours
  pending({item("A1")});
  refresh(app, false);
  EXPECT_EQ(panel->shown(), 0);
  EXPECT_TRUE(logs("弹出暂缓：安静时段，到 10:00"));
  EXPECT_TRUE(system().asked().empty());
  system().set(Availability::Free);
  t.fake.clock->advance(1h);
  EXPECT_TRUE(eventually([&] { return panel->shown() == 1; }));
  EXPECT_TRUE(logs("弹出放行：期间新到待办 1 条、公告 0 条"));
}

TEST_F(HeldPopUp, TheDailyReminderComesAtTheFirstFreeCheckAfterQuietHours) {
  {
    std::lock_guard lk(app.stateMu);
    app.cfg.Seen = std::vector<std::string>{"A1"};
    app.cfg.LastNotify = "2026-11-27";
  }
  quiet("08:00", "09:30");
  pending({item("A1")});
  refresh(app, false);
  EXPECT_EQ(panel->shown(), 0);
  EXPECT_EQ(app.cfg.LastNotify, "2026-11-27");  // not used up inside quiet hours
  t.fake.clock->advance(31min);
  refresh(app, false);
  EXPECT_EQ(panel->shown(), 1);
  EXPECT_EQ(app.cfg.LastNotify, "2026-11-28");
}

TEST_F(HeldPopUp, WeekendsHoldWhenAskedTo) {
  // The fake clock's day, 2026-11-28, is a Saturday.
  {
    std::lock_guard lk(app.stateMu);
    app.cfg.QuietWeekends = true;
  }
  pending({item("A1")});
  refresh(app, false);
  EXPECT_EQ(panel->shown(), 0);
  EXPECT_TRUE(logs("弹出暂缓：周末不弹，到 2026-11-30 00:00"));
}

TEST_F(HeldPopUp, ASnoozeShowsInTheMenuTheTooltipAndTheBadgeAndResumeReleases) {
  pending({item("A1")});
  snoozePopups(app, SnoozeChoice::OneHour);
  EXPECT_TRUE(badge->marked.load());
  auto& tray = *t.fake.tray;
  for (auto e : *app.menu.snoozeSlots) EXPECT_FALSE(tray.entry(e)->visible);
  EXPECT_TRUE(tray.entry(*app.menu.resumeItem)->visible);
  EXPECT_EQ(tray.entry(*app.menu.resumeItem)->tooltip, "暂停弹出到 10:00");
  EXPECT_EQ(tray.tooltip(), "Pemra · 暂停弹出到 10:00 · 待办 0 条 · 公告 0 条 · 上次 还没检查");

  refresh(app, false);
  EXPECT_EQ(panel->shown(), 0);
  EXPECT_TRUE(logs("弹出暂缓：已暂停弹出，到 10:00"));
  EXPECT_EQ(tray.tooltip(), "Pemra · 暂停弹出到 10:00 · 待办 1 条 · 公告 0 条 · 上次 09:00");

  resumePopups(app);
  EXPECT_EQ(panel->shown(), 1);
  EXPECT_FALSE(badge->marked.load());
  EXPECT_FALSE(tray.entry(*app.menu.resumeItem)->visible);
  for (auto e : *app.menu.snoozeSlots) EXPECT_TRUE(tray.entry(e)->visible);
  EXPECT_EQ(tray.tooltip(), "Pemra · 待办 1 条 · 公告 0 条 · 上次 09:00");
  std::lock_guard lk(app.stateMu);
  EXPECT_EQ(app.cfg.PopupSnoozeUntil, 0);
}

TEST_F(HeldPopUp, ASnoozeSpansARestartAndEndsOnTime) {
  snoozePopups(app, SnoozeChoice::OneHour);
  const std::string file = readFile(t.configFile());
  EXPECT_NE(file.find("\"popup_snooze_until\": 1795831200"), std::string::npos) << file;

  // The next run reads it back from config.json.
  TestApp next;
  auto p = std::make_unique<RecordingPanel>();
  RecordingPanel* nextPanel = p.get();
  next.app.panel = std::move(p);
  next.app.links.portalBase = ns.base();
  writeFile(next.configFile(), file);
  loadConfig(next.app);
  next.app.cfg.Token = "tok-1";
  next.fake.clock->autoAdvance = false;
  next.fake.clock->advance(30min);
  buildMenu(next.app);
  startMoment(next.app);
  EXPECT_TRUE(next.fake.tray->entry(*next.app.menu.resumeItem)->visible);
  pending({item("A1")});
  refresh(next.app, false);
  EXPECT_EQ(nextPanel->shown(), 0);

  // An hour after the choice the snooze ends by itself: the key goes, and
  // what waited pops up.
  next.fake.clock->advance(31min);
  EXPECT_TRUE(eventually([&] { return nextPanel->shown() == 1; }));
  // The snooze's own end comes on a task of its own, beside the held pop-up's.
  EXPECT_TRUE(eventually([&] {
    return !next.fake.tray->entry(*next.app.menu.resumeItem)->visible &&
           readFile(next.configFile()).find("popup_snooze_until") == std::string::npos;
  }));
  EXPECT_NE(next.log().find("暂停弹出已到时间，恢复弹出"), std::string::npos);
  EXPECT_EQ(nextPanel->shown(), 1);
}

TEST_F(HeldPopUp, ASnoozeThatEndedWhileNotRunningIsRemovedAtStart) {
  {
    std::lock_guard lk(app.stateMu);
    app.cfg.PopupSnoozeUntil = 1795827600 - 1;  // a second before the fake clock's start
  }
  startMoment(app);
  std::lock_guard lk(app.stateMu);
  EXPECT_EQ(app.cfg.PopupSnoozeUntil, 0);
  EXPECT_EQ(readFile(t.configFile()).find("popup_snooze_until"), std::string::npos);
}

}  // namespace
}  // namespace pemra::test
