// The held pop-up. stateMu is held only for copies and updates: never while
// the platform is asked, a view is drawn or a timer is joined. Timers only
// start a guarded task, so a timer is never replaced from its own thread.
#include "reminder/moment.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "app/log.h"
#include "app/stop.h"
#include "context/app.h"
#include "context/settings.h"
#include "reminder/notices.h"
#include "reminder/refresh.h"
#include "util/time_text.h"

namespace pemra {
namespace {

using namespace std::chrono;

constexpr int kDayMinutes = 24 * 60;

std::int64_t unixOf(platform::SysTime t) {
  return duration_cast<seconds>(t.time_since_epoch()).count();
}

sys_days dateOf(const platform::LocalTime& t) {
  return sys_days{year{t.year} / month{static_cast<unsigned>(t.month)} /
                  day{static_cast<unsigned>(t.day)}};
}

bool quietPeriodAt(const MomentRules& r, int minute) {
  if (r.quietFrom < 0 || r.quietTo < 0 || r.quietFrom == r.quietTo) return false;
  if (r.quietFrom < r.quietTo) return minute >= r.quietFrom && minute < r.quietTo;
  return minute >= r.quietFrom || minute < r.quietTo;  // across midnight
}

Hold quietHold(const MomentRules& r, int weekday, int minute) {
  if (r.quietWeekends && (weekday == 0 || weekday == 6)) return Hold::Weekend;
  if (quietPeriodAt(r, minute)) return Hold::Quiet;
  return Hold::Free;
}

bool empty(const Arrivals& a) { return a.items.empty() && a.notices.empty(); }

void merge(Arrivals& into, const Arrivals& from) {
  into.items.insert(from.items.begin(), from.items.end());
  into.notices.insert(from.notices.begin(), from.notices.end());
}

// Joined outside stateMu: a firing timer may still be starting its task.
using TimerSlot = std::unique_ptr<OneShotTimer>;

TimerSlot reviewTimerFor(App& app, std::chrono::milliseconds after) {
  return std::make_unique<OneShotTimer>(*app.os.clock, after, [&app] {
    app.tasks.safeGo("popup-review", [&app] { reviewHold(app); });
  });
}

platform::AttentionAnswer askSystem(App& app) {
  if (!app.os.attention) return {platform::Availability::Unknown, "这个系统版本没有可问的接口"};
  point at = app.os.screen ? app.os.screen->cursorPos() : point{};
  return app.os.attention->userAttention(at);
}

SnoozeView snoozeViewAt(std::int64_t until, platform::Clock& clock, platform::SysTime now) {
  SnoozeView v;
  if (until < 0) {
    v.on = v.untilResumed = true;
    return v;
  }
  if (until <= unixOf(now)) return v;
  v.on = true;
  v.end = clock.local(platform::SysTime{seconds{until}});
  v.daysAhead = static_cast<int>((dateOf(v.end) - dateOf(clock.local(now))).count());
  return v;
}

std::string untilText(App& app, std::int64_t until) {
  platform::Clock& clock = *app.os.clock;
  SnoozeView v = snoozeViewAt(until, clock, clock.now());
  const platform::LocalTime& e = v.end;
  return laterText(v.daysAhead, e.year, e.month, e.day, e.hour, e.minute);
}

std::string heldWhy(App& app, const MomentDecision& d, const platform::AttentionAnswer& a) {
  switch (d.hold) {
    case Hold::Busy:
      return "正在演示或全屏（" + a.detail + "）";
    case Hold::Quiet:
      return "安静时段，到 " + untilText(app, d.until);
    case Hold::Weekend:
      return "周末不弹，到 " + untilText(app, d.until);
    case Hold::Snoozed:
      return d.until > 0 ? "已暂停弹出，到 " + untilText(app, d.until) : "已暂停弹出，直到恢复";
    case Hold::Free:
      break;
  }
  return "";
}

// The views follow the snooze, and its end comes on time.
void snoozeChanged(App& app);

void snoozeEnded(App& app) {
  if (isStopping()) return;
  const std::int64_t now = unixOf(app.os.clock->now());
  bool ended = false;
  changeSettings(app, [&](Config& c) {
    ended = c.PopupSnoozeUntil > 0 && c.PopupSnoozeUntil <= now;
    if (ended) c.PopupSnoozeUntil = 0;
    return ended;
  });
  if (ended) logf("暂停弹出已到时间，恢复弹出");
  snoozeChanged(app);
  reviewHold(app);
}

void snoozeChanged(App& app) {
  platform::Clock& clock = *app.os.clock;
  const platform::SysTime now = clock.now();
  std::int64_t until;
  {
    std::lock_guard lk(app.stateMu);
    until = app.cfg.PopupSnoozeUntil;
  }
  SnoozeView v = snoozeViewAt(until, clock, now);
  TimerSlot next;
  if (v.on && !v.untilResumed) {
    next = std::make_unique<OneShotTimer>(clock, seconds{until - unixOf(now)}, [&app] {
      app.tasks.safeGo("snooze-end", [&app] { snoozeEnded(app); });
    });
  }
  TimerSlot old;
  {
    std::lock_guard lk(app.stateMu);
    old = std::move(app.engine.moment.snoozeTimer);
    app.engine.moment.snoozeTimer = std::move(next);
  }
  old.reset();
  app.badge->snoozeMark(v.on);
  pushMenu(app, MenuMoment::Snoozed);
}

}  // namespace

MomentRules momentRulesOf(const Config& cfg) {
  MomentRules r;
  r.quietFrom = minutesOfDay(cfg.QuietFrom);
  r.quietTo = minutesOfDay(cfg.QuietTo);
  if (r.quietFrom < 0 || r.quietTo < 0) r.quietFrom = r.quietTo = -1;
  r.quietWeekends = cfg.QuietWeekends;
  r.snoozeUntil = cfg.PopupSnoozeUntil;
  return r;
}

int weekdayOf(int y, int m, int d) {
  return static_cast<int>(
      weekday{sys_days{year{y} / month{static_cast<unsigned>(m)} / day{static_cast<unsigned>(d)}}}
          .c_encoding());
}

bool quietNow(const MomentRules& rules, const platform::LocalTime& local) {
  return quietHold(rules, weekdayOf(local.year, local.month, local.day),
                   local.hour * 60 + local.minute) != Hold::Free;
}

MomentDecision decideMoment(const MomentRules& rules, const platform::LocalTime& local,
                            std::int64_t nowUnix, platform::Availability system) {
  // Any negative value is a snooze that only the user ends.
  if (rules.snoozeUntil < 0) return {Hold::Snoozed, 0};
  if (rules.snoozeUntil > nowUnix) return {Hold::Snoozed, rules.snoozeUntil};
  const int wd = weekdayOf(local.year, local.month, local.day);
  const int minute = local.hour * 60 + local.minute;
  const Hold q = quietHold(rules, wd, minute);
  if (q != Hold::Free) {
    // The first free minute ahead, in wall-clock time: a weekend may run on
    // into a quiet morning. Quiet hours cover less than a day, so one week
    // is always enough.
    for (int k = 1; k <= 8 * kDayMinutes; ++k) {
      const int at = minute + k;
      if (quietHold(rules, (wd + at / kDayMinutes) % 7, at % kDayMinutes) == Hold::Free)
        return {q, nowUnix - local.second + std::int64_t{k} * 60};
    }
    return {q, 0};
  }
  if (system == platform::Availability::Busy) return {Hold::Busy, 0};
  return {Hold::Free, 0};
}

DigestCounts digestCounts(const Arrivals& held, const std::vector<Item>& pending,
                          const std::vector<Notice>& notices) {
  DigestCounts c;
  for (const Item& it : pending)
    if (held.items.contains(it.SN)) ++c.approval;
  for (const Notice& n : notices)
    if (held.notices.contains(n.ID)) ++c.notice;
  return c;
}

std::int64_t snoozeEnd(SnoozeChoice choice, const platform::LocalTime& local,
                       std::int64_t nowUnix) {
  switch (choice) {
    case SnoozeChoice::OneHour:
      return nowUnix + 3600;
    case SnoozeChoice::TomorrowMorning: {
      const std::int64_t intoDay = local.hour * 3600 + local.minute * 60 + local.second;
      return nowUnix + (24 * 3600 - intoDay) + kSnoozeMorningHour * 3600;
    }
    case SnoozeChoice::UntilResumed:
      break;
  }
  return kSnoozeUntilResumed;
}

std::string holdName(Hold h) {
  switch (h) {
    case Hold::Busy:
      return "busy";
    case Hold::Quiet:
      return "quiet";
    case Hold::Weekend:
      return "weekend";
    case Hold::Snoozed:
      return "snoozed";
    case Hold::Free:
      break;
  }
  return "free";
}

PopupNow popupNow(App& app, bool wanted, const Arrivals& arrivals) {
  MomentState& m = app.engine.moment;
  MomentRules rules;
  bool waiting;
  bool never;
  TimerSlot dropped;
  {
    std::lock_guard lk(app.stateMu);
    if (m.waiting) merge(m.arrived, arrivals);
    waiting = m.waiting;
    rules = momentRulesOf(app.cfg);
    never = app.cfg.PopupOn == "never";
    if (never && waiting) {
      // The rule changed to "never" meanwhile: nothing is to pop up by itself.
      m.waiting = false;
      m.arrived = {};
      dropped = std::move(m.reviewTimer);
    }
  }
  dropped.reset();
  if (never || (!wanted && !waiting)) return PopupNow::No;

  platform::Clock& clock = *app.os.clock;
  const platform::SysTime now = clock.now();
  const platform::LocalTime local = clock.local(now);
  const std::int64_t nowUnix = unixOf(now);
  MomentDecision d = decideMoment(rules, local, nowUnix, platform::Availability::Unknown);
  platform::AttentionAnswer answer;
  bool asked = false;
  if (d.hold == Hold::Free) {
    // Only a moment that the clock leaves free is put to the system.
    answer = askSystem(app);
    asked = true;
    d = decideMoment(rules, local, nowUnix, answer.state);
  }

  bool sayCannot = false, started = false, release = false, worth = false;
  DigestCounts counts;
  TimerSlot old;
  // When a held pop-up is asked about again besides after each check: soon
  // while busy, else when the hold ends by the clock (a snooze until resumed
  // ends only by the user).
  std::optional<milliseconds> again;
  if (d.hold == Hold::Busy) again = duration_cast<milliseconds>(kBusyRecheck);
  if (d.hold != Hold::Free && d.hold != Hold::Busy && d.until > nowUnix)
    again = duration_cast<milliseconds>(seconds{d.until - nowUnix});
  {
    std::lock_guard lk(app.stateMu);
    m.hold = d.hold;
    m.holdUntil = d.until;
    if (asked) {
      m.lastAnswer = answer;
      if (answer.state == platform::Availability::Unknown && !m.cannotSayLogged)
        sayCannot = m.cannotSayLogged = true;
    }
    if (d.hold != Hold::Free) {
      if (wanted && !m.waiting) {
        m.waiting = started = true;
        m.arrived = arrivals;
        m.heldSince = now;
        m.wantedAll = false;
      }
      // A reminder of the whole list has nothing that "arrived".
      if (wanted && empty(arrivals)) m.wantedAll = true;
      if (m.waiting) {
        old = std::move(m.reviewTimer);
        if (again) m.reviewTimer = reviewTimerFor(app, *again);
      }
    } else if (m.waiting) {
      release = true;
      counts = digestCounts(m.arrived, app.engine.pendingList, app.engine.noticeList);
      const bool anything = !app.engine.pendingList.empty() || !app.engine.noticeList.empty();
      worth = counts.approval + counts.notice > 0 || (m.wantedAll && anything) || wanted;
      merge(m.shown, m.arrived);
      m.shownReady = worth;
      m.waiting = m.wantedAll = false;
      m.arrived = {};
      old = std::move(m.reviewTimer);
    }
  }
  old.reset();
  if (sayCannot) logf("无法判断是否在演示或全屏：%s；照常弹出", answer.detail);
  if (d.hold != Hold::Free) {
    if (started) logf("弹出暂缓：%s", heldWhy(app, d, answer));
    return PopupNow::No;
  }
  if (!release) return wanted ? PopupNow::Yes : PopupNow::No;
  if (!worth) {
    logf("弹出放行：期间新到的都已不在，不再弹出");
    return PopupNow::No;
  }
  logf("弹出放行：期间新到待办 %d 条、公告 %d 条", counts.approval, counts.notice);
  return PopupNow::Digest;
}

void popUpAll(App& app) {
  std::int64_t autoHide;
  {
    std::lock_guard lk(app.stateMu);
    autoHide = app.cfg.AutoHideSec;
  }
  showAllCardsForce(app, true);
  armHideTimer(app, autoHide);
}

void reviewHold(App& app) {
  if (isStopping()) return;
  if (popupNow(app, false, {}) == PopupNow::Digest) popUpAll(app);
}

void cardsShown(App& app) {
  MomentState& m = app.engine.moment;
  Arrivals shown;
  DigestCounts counts;
  TimerSlot old;
  bool took;
  {
    std::lock_guard lk(app.stateMu);
    took = m.waiting || m.shownReady;
    if (m.waiting) {
      // The user opened the cards: what was held has been seen.
      merge(m.shown, m.arrived);
      m.waiting = m.wantedAll = false;
      m.arrived = {};
      old = std::move(m.reviewTimer);
    }
    if (took) counts = digestCounts(m.shown, app.engine.pendingList, app.engine.noticeList);
    m.shown = {};
    m.shownReady = false;
  }
  old.reset();
  // Otherwise the cards keep what they say until the panel hides.
  if (took) app.panel->arrivedWhileHeld(counts.approval, counts.notice);
}

void snoozePopups(App& app, SnoozeChoice choice) {
  platform::Clock& clock = *app.os.clock;
  const platform::SysTime now = clock.now();
  const std::int64_t until = snoozeEnd(choice, clock.local(now), unixOf(now));
  changeSettings(app, [&](Config& c) {
    c.PopupSnoozeUntil = until;
    return true;
  });
  if (until < 0)
    logf("暂停弹出，直到恢复");
  else
    logf("暂停弹出到 %s", untilText(app, until));
  snoozeChanged(app);
}

void resumePopups(App& app) {
  changeSettings(app, [](Config& c) {
    bool was = c.PopupSnoozeUntil != 0;
    c.PopupSnoozeUntil = 0;
    return was;
  });
  logf("恢复弹出");
  snoozeChanged(app);
  reviewHold(app);
}

void startMoment(App& app) {
  const std::int64_t now = unixOf(app.os.clock->now());
  changeSettings(app, [&](Config& c) {
    // Ended while the program was not running.
    bool over = c.PopupSnoozeUntil > 0 && c.PopupSnoozeUntil <= now;
    if (over) c.PopupSnoozeUntil = 0;
    return over;
  });
  SnoozeView v = snoozeView(app);
  if (!v.on) return;
  snoozeChanged(app);
}

SnoozeView snoozeView(App& app) {
  std::int64_t until;
  {
    std::lock_guard lk(app.stateMu);
    until = app.cfg.PopupSnoozeUntil;
  }
  return snoozeViewAt(until, *app.os.clock, app.os.clock->now());
}

HoldReport holdReport(App& app) {
  std::lock_guard lk(app.stateMu);
  const MomentState& m = app.engine.moment;
  HoldReport r;
  r.state = holdName(m.hold);
  r.waiting = m.waiting;
  DigestCounts c = digestCounts(m.arrived, app.engine.pendingList, app.engine.noticeList);
  r.heldItems = c.approval;
  r.heldNotices = c.notice;
  r.until = m.holdUntil;
  r.snoozeUntil = app.cfg.PopupSnoozeUntil;
  r.quietFrom = app.cfg.QuietFrom;
  r.quietTo = app.cfg.QuietTo;
  r.quietWeekends = app.cfg.QuietWeekends;
  switch (m.lastAnswer.state) {
    case platform::Availability::Free:
      r.system = "free";
      break;
    case platform::Availability::Busy:
      r.system = "busy";
      break;
    case platform::Availability::Unknown:
      r.system = "unknown";
      break;
  }
  r.systemDetail = m.lastAnswer.detail;
  return r;
}

}  // namespace pemra
