#include "context/quit.h"

#include <optional>

#include "app/log.h"
#include "app/stop.h"

namespace pemra {

void quitApp(App& app) {
  markStopping();
  logf("收到退出请求，退出");
  if (!app.trayQuitAsked.exchange(true) && app.os.tray) app.os.tray->quit();
  platform::System& sys = *app.os.system;
  // On a task of its own: the log line and the flush before the exit may wait
  // for the disk, and the timers share one thread.
  auto timer = std::make_unique<OneShotTimer>(*app.os.clock, kForcedExitAfter, [&app, &sys] {
    app.tasks.safeGo("forced-exit", [&sys] {
      logf("托盘未正常退出，强制结束进程");
      sys.exitNow(0);
    });
  });
  std::lock_guard lk(app.exitTimersMu);
  app.exitTimers.push_back(std::move(timer));
}

void messageBox(App& app, const std::string& caption, const std::string& text) {
  auto orAbsent = [](const std::string& s) -> std::optional<std::string> {
    if (s.find('\0') != std::string::npos) return std::nullopt;
    return s;
  };
  app.os.dialogs->info(orAbsent(caption), orAbsent(text));
}

}  // namespace pemra
