// The background schedule. The loops test the stop signal at the top of each
// cycle only: a sleep under way is never cut short by a quit, so a quit during
// a sleep still runs that cycle's checks if the process lives that long. A
// wake-up (reminder/wake.h) does cut the poller's sleep short.
//
// The poller keeps one due time each for pending items and notices, so that
// a hold or a back-off of one moves that one alone; without either, both are
// due one interval after the last cycle ended, as one cycle. While the token
// is not valid both pause (keeping their pace, so that a saved token is
// polled within one interval) and the hourly ping asks whether the portal
// takes the token again.
#include "reminder/schedule.h"

#include <algorithm>

#include "app/log.h"
#include "app/stop.h"
#include "portal/portal_api.h"
#include "reminder/gates.h"
#include "reminder/notices.h"
#include "reminder/refresh.h"
#include "reminder/wake.h"

namespace pemra {
namespace {

using namespace std::chrono;

constexpr CheckKind kPolled[] = {CheckKind::Pending, CheckKind::Notices};

void updaterLoop(App& app) {
  while (!isStopping()) {
    wallPause(app, kUpdateEvery);
    if (app.hooks.checkUpdate) app.hooks.checkUpdate(false);
  }
}

// The hourly question while the token is not valid: true when the portal takes it again.
bool pingAgain(App& app) {
  std::string token;
  {
    std::lock_guard lk(app.stateMu);
    token = app.cfg.Token;
  }
  CheckTicket ticket = beginCheck(app, CheckKind::Ping);
  if (!ticket.go) {
    std::lock_guard lk(app.stateMu);
    app.engine.portal.nextPing = std::max(app.engine.portal.nextPing, ticket.heldUntil);
    return false;
  }
  ReplyNote note;
  auto who = token.empty()
                 ? std::expected<std::string, std::string>(std::unexpected("还没有填写令牌"))
                 : pingToken(*app.portalClient, app.links.portalBase, token, &note);
  {
    std::lock_guard lk(app.stateMu);
    app.engine.portal.nextPing = app.os.clock->now() + kPingEvery;
  }
  endCheck(app, ticket, note, who ? nullptr : &who.error());
  if (!who) logf("令牌检查失败: %v", who.error());
  return who.has_value();
}

// The longest a due time can lie ahead (a back-off or a hold); one further
// ahead means the clock was set back, and the check is due one interval from now.
seconds longestWait(int sec) {
  return std::max<seconds>(seconds(sec) * kMaxBackoffTimes, kMaxHold) + seconds(sec);
}

// Both polled kinds are due one interval from now: the first cycle, and a
// loop that starts again after a crash.
void freshCycle(App& app) {
  std::lock_guard lk(app.stateMu);
  const auto due = app.os.clock->now() + seconds(pollSeconds(app.cfg.IntervalSec));
  for (CheckKind k : kPolled) app.engine.check(k).due = due;
}

platform::SysTime nextWake(App& app) {
  std::lock_guard lk(app.stateMu);
  const auto now = app.os.clock->now();
  const int sec = pollSeconds(app.cfg.IntervalSec);
  platform::SysTime wake = platform::SysTime::max();
  for (CheckKind k : kPolled) {
    CheckRecord& rec = app.engine.check(k);
    if (rec.due > now + longestWait(sec)) rec.due = now + seconds(sec);
    wake = std::min(wake, rec.due);
  }
  return wake;
}

// After a wake-up every polled kind is due now, unless a hold of the portal's
// lies further ahead; the cycles skipped while asleep are not made up.
void wokenUp(App& app) {
  std::lock_guard lk(app.stateMu);
  const auto now = app.os.clock->now();
  for (CheckKind k : kPolled) {
    CheckRecord& rec = app.engine.check(k);
    rec.due = std::min(rec.due, std::max(now, rec.notBefore));
  }
}

void pollCycle(App& app) {
  const auto now = app.os.clock->now();
  bool runP, runN, invalid, pingDue;
  int sec;
  {
    std::lock_guard lk(app.stateMu);
    sec = pollSeconds(app.cfg.IntervalSec);
    runP = app.engine.check(CheckKind::Pending).due <= now;
    runN = app.engine.check(CheckKind::Notices).due <= now;
    invalid = app.engine.portal.tokenInvalid;
    pingDue = invalid && now >= app.engine.portal.nextPing;
  }
  if (invalid) {
    if (!pingDue || !pingAgain(app)) {
      std::lock_guard lk(app.stateMu);
      for (CheckKind k : kPolled)
        if (CheckRecord& rec = app.engine.check(k); rec.due <= now) rec.due = now + seconds(sec);
      return;
    }
    runP = runN = true;  // taken again: both at once
  }
  if (runP) refresh(app, false);
  if (runN) refreshNotices(app, false);
  if (runP || runN) refreshNews(app);
  std::lock_guard lk(app.stateMu);
  // Read afresh: the settings page may have changed it.
  sec = pollSeconds(app.cfg.IntervalSec);
  const auto end = app.os.clock->now();
  for (CheckKind k : kPolled) {
    CheckRecord& rec = app.engine.check(k);
    if ((k == CheckKind::Pending ? runP : runN))
      rec.due = std::max(end + seconds(sec), rec.notBefore);
  }
}

void pollerLoop(App& app) {
  freshCycle(app);
  while (!isStopping()) {
    const auto wake = nextWake(app);
    const auto now = app.os.clock->now();
    if (wake > now && pollPause(app, ceil<milliseconds>(wake - now))) wokenUp(app);
    pollCycle(app);
  }
}

}  // namespace

int pollSeconds(std::int64_t intervalSec) {
  if (intervalSec < kMinPollSec) return kFallbackPollSec;
  // Longer than any sensible setting; keeps the milliseconds from overflowing.
  constexpr std::int64_t kLongest = 366 * 24 * 3600;
  return static_cast<int>(intervalSec > kLongest ? kLongest : intervalSec);
}

void startSchedule(App& app) {
  bool hasToken;
  {
    std::lock_guard lk(app.stateMu);
    hasToken = !app.cfg.Token.empty();
  }
  app.panel->startPanel();
  bool badgeOff;
  {
    std::lock_guard lk(app.stateMu);
    badgeOff = app.policy.badgeOn == false;
  }
  // A policy that turns the badge off keeps its window from ever appearing.
  if (!badgeOff) app.badge->startFloat();
  Tasks& t = app.tasks;
  if (hasToken) {
    t.safeGo("notice-boot", [&app] { refreshNotices(app, true); });
    t.safeGo("news-boot", [&app] { refreshNews(app); });
    t.safeGo("update-boot", [&app] {
      if (app.hooks.checkUpdate) app.hooks.checkUpdate(false);
    });
    t.loopSafe("updater", [&app] { updaterLoop(app); });
    t.safeGo("refresh-boot", [&app] { refresh(app, false); });
  } else {
    logf("没有令牌 → 打开设置页");
    if (app.hooks.openSetupPage) app.hooks.openSetupPage();
    pushMenu(app, MenuMoment::Refreshed);
  }
  t.loopSafe("poller", [&app] { pollerLoop(app); });
  // Last: a system bus that is slow to answer holds up nothing else.
  startWakeWatch(app);
}

}  // namespace pemra
