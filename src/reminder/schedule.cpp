// The background schedule. The loops test the stop signal at the top of each
// cycle only: a sleep under way is never cut short by a quit, so a quit during
// a sleep still runs that cycle's checks if the process lives that long. A
// wake-up (reminder/wake.h) does cut the poller's sleep short.
#include "reminder/schedule.h"

#include "app/log.h"
#include "app/stop.h"
#include "reminder/notices.h"
#include "reminder/refresh.h"
#include "reminder/wake.h"

namespace pemra {
namespace {

void updaterLoop(App& app) {
  while (!isStopping()) {
    wallPause(app, kUpdateEvery);
    if (app.hooks.checkUpdate) app.hooks.checkUpdate(false);
  }
}

void pollerLoop(App& app) {
  while (!isStopping()) {
    int sec;
    {
      // Read afresh every cycle: the settings page may have changed it.
      std::lock_guard lk(app.stateMu);
      sec = pollSeconds(app.cfg.IntervalSec);
    }
    // After a wake-up, this cycle is the wake-up's check; the skipped ones are not made up.
    pollPause(app, std::chrono::seconds(sec));
    refresh(app, false);
    refreshNotices(app, false);
    refreshNews(app);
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
  app.badge->startFloat();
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
