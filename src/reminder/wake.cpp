#include "reminder/wake.h"

#include <algorithm>

#include "app/log.h"
#include "context/app.h"

namespace pemra {

using namespace std::chrono;

void startWakeWatch(App& app) {
  platform::WakeWatch* watch = app.os.wake.get();
  if (!watch) return;
  {
    std::lock_guard lk(app.wake.mu);
    if (app.wake.watching) return;
    app.wake.watching = watch;
  }
  for (const auto& u : watch->start([&app](platform::WakeEvent e) { wakeUp(app, e); })) {
    if (u.kind == platform::WakeEvent::Resumed)
      logf("无法监听系统唤醒: %v", u.why);
    else
      logf("无法监听网络恢复: %v", u.why);
  }
}

void wakeUp(App& app, platform::WakeEvent e) {
  WakeState& w = app.wake;
  {
    std::lock_guard lk(w.mu);
    if (w.due) return;  // joins the check that is already coming
    w.due = true;
    w.settleUntil = app.os.clock->now() + kWakeSettle;
  }
  w.cv.notify_all();
  if (e == platform::WakeEvent::Resumed)
    logf("系统已唤醒，马上检查一次");
  else
    logf("网络已恢复，马上检查一次");
}

bool pollPause(App& app, milliseconds d) {
  WakeState& w = app.wake;
  platform::Clock& clock = *app.os.clock;
  std::unique_lock lk(w.mu);
  if (!clock.waitFor(w.cv, lk, d, [&] { return w.due; })) return false;
  // The settling time is counted from the event, so a pause that began after
  // it (the poller was busy with a check) waits no longer; and never beyond
  // kWakeSettle, should the wall clock be set back meanwhile.
  clock.waitFor(w.cv, lk, kWakeSettle, [&] { return clock.now() >= w.settleUntil; });
  w.due = false;  // events from here on are news to this check: they get one of their own
  ++w.checks;
  lk.unlock();
  w.cv.notify_all();
  return true;
}

void wallPause(App& app, milliseconds d) {
  WakeState& w = app.wake;
  platform::Clock& clock = *app.os.clock;
  std::unique_lock lk(w.mu);
  auto start = clock.now();
  for (;;) {
    auto now = clock.now();
    if (now < start) start = now;
    if (now - start >= d) return;
    std::uint64_t seen = w.checks;
    auto left = duration_cast<milliseconds>(start + d - now);
    clock.waitFor(w.cv, lk, std::min<milliseconds>(left, kWallLook),
                  [&] { return w.checks != seen; });
  }
}

}  // namespace pemra
