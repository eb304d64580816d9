#include "app/startup.h"

#include <exception>

#include "app/demo.h"
#include "app/log.h"
#include "config/autostart.h"
#include "context/config_io.h"
#include "context/policy_io.h"
#include "context/quit.h"
#include "panel/panel.h"
#include "panel/screen_geometry.h"
#include "platform/file.h"
#include "portal/links.h"
#include "portal/url.h"
#include "setup/setup_server.h"
#include "tray/menu.h"
#include "update/update_hooks.h"

namespace pemra {
namespace {

enum class LockOutcome { Held, NotHeld, SecondInstance };

// Tries until the name is free or the deadline has passed, so that a running
// instance that is itself shutting down has time to let go.
LockOutcome takeInstanceLock(App& app) {
  platform::Clock& clock = *app.os.clock;
  auto deadline = clock.now() + kLockWait;
  for (;;) {
    platform::LockTry r = app.os.instanceLock->tryCreate(app.instanceLockName);
    if (r == platform::LockTry::Created) return LockOutcome::Held;
    if (r == platform::LockTry::Failed) return LockOutcome::NotHeld;
    if (clock.now() >= deadline) return LockOutcome::SecondInstance;
    clock.sleepFor(kLockRetry);
  }
}

// Points the user at the running instance, or asks it to quit.
void secondInstance(App& app, bool quitRequest) {
  int port = findRunningPort(app);
  logf("已有实例在运行，控制页端口=%d", port);
  if (!quitRequest) {
    if (port >= 1)
      openURL(app.links, *app.os.shell, *app.os.processes, app.tasks,
              format("http://127.0.0.1:%d/", port));
    else
      messageBox(app, "Pemra", "Pemra已经在运行了，看屏幕右下角托盘图标。");
    return;
  }
  if (port > 0) {
    postQuitRequest(port);
    app.os.clock->sleepFor(kQuitRequestWait);
  }
}

void firstInstance(App& app) {
  loadConfig(app);
  refreshPolicy(app, true);
  logf("配置：%s，令牌=%v", app.configPath, !app.cfg.Token.empty());
  app.hooks.openSetupPage = [&app] { openSetupPage(app); };
  startSetupServer(app);
  if (demoMode(*app.os.system)) startDemo(app);
  wireUpdateHooks(app);
  wireAutostartHooks(app);
  enforceAutostartPolicy(app);
  app.os.tray->run([&app] { onReady(app); }, [] { logf("托盘循环结束"); });
}

std::string logPathForMessage(const platform::System& sys) {
  return platform::absolutePath(platform::joinPath(configDir(sys), "app.log"));
}

void reportCrash(App& app, const std::string& value) {
  logf("崩溃: %v", value);
  messageBox(app, "Pemra",
             format("程序出错：%v\n日志：%s", value, logPathForMessage(*app.os.system)));
}

}  // namespace

bool hasQuitRequest(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i)
    if (args[i] == "--quit" || args[i] == "/quit") return true;
  return false;
}

bool demoMode(const platform::System& sys) { return sys.env("RAVO_TRAY_DEMO") == "1"; }

void runMain(App& app, const std::vector<std::string>& args) {
  bool lockHeld = false;
  try {
    initLog(configDir(*app.os.system), *app.os.clock);
    if (args.size() == 3 && args[1] == "--check-url") {
      // The link diagnostic: nothing else happens on this path. It checks
      // with the trusted domains a policy may have set.
      refreshPolicy(app, true);
      ResolvedURL r = resolveURL(app.links, args[2]);
      logf("check-url %s -> %v (%s)", redactURL(args[2]), r.ok, redactURL(r.text));
      return;
    }
    enableDPIAwareness(*app.os.screen);
    applyUIScale(app);
    // The card panel, unless the caller brought its own.
    if (dynamic_cast<NoPanel*>(app.panel.get())) app.panel = std::make_unique<Panel>(app);
    bool quitRequest = hasQuitRequest(args);
    LockOutcome lock = takeInstanceLock(app);
    if (lock == LockOutcome::SecondInstance) {
      secondInstance(app, quitRequest);
      return;
    }
    lockHeld = lock == LockOutcome::Held;
    firstInstance(app);
    logf("主函数退出");
  } catch (const std::exception& e) {
    reportCrash(app, e.what());
  } catch (...) {
    reportCrash(app, "unknown exception");
  }
  if (lockHeld) app.os.instanceLock->release();
}

void applyUIScale(App& app) {
  app.ui = uiMetricsForScreen(*app.os.screen);
  logf("UI 缩放 %.2fx（卡片 %dpx，图标 %dpx）", app.ui.uiScale, app.ui.cardW, app.ui.floatSize);
}

void wireAutostartHooks(App& app) {
  app.hooks.autostartEnabled = [&app] { return autostartEnabled(*app.os.autostart); };
  app.hooks.setAutostart = [&app](bool on) { setAutostart(*app.os.autostart, *app.os.system, on); };
}

}  // namespace pemra
