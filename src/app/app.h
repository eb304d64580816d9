// App: the one context object of a run. It owns the state of every subsystem
// and reaches the operating system only through its Platform. main makes one;
// every test makes a fresh one over the fake back end.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/tasks.h"
#include "config/config.h"
#include "panel/metrics.h"
#include "platform/platform.h"
#include "portal/links.h"
#include "reminder/engine_state.h"
#include "reminder/views.h"
#include "reminder/wake.h"
#include "setup/setup_state.h"
#include "tray/hooks.h"
#include "tray/menu_state.h"
#include "util/timer.h"

namespace pemra {

class PortalClient;
struct UpdateState;

struct App {
  explicit App(platform::Platform& os);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  platform::Platform& os;
  Tasks tasks;

  // Guards cfg and the state of the engine, the updater and the settings server.
  std::mutex stateMu;
  Config cfg;
  std::string configPath;  // set by loadConfig
  // Set by loadConfig when config.json could be neither used nor moved aside:
  // saves then leave it alone for the run rather than overwrite it.
  bool configHeld = false;

  // The portal's base address and the two trusted domains, the build's own
  // unless a test points them at the portal simulator.
  LinkRules links;

  // The one HTTPS client, shared by every portal request and the installer download.
  std::unique_ptr<PortalClient> portalClient;

  // The display scale and the sizes derived from it; fixed at start by applyUIScale.
  UiMetrics ui;

  // The card panel, the badge and the tray menu, as the engine sees them.
  std::unique_ptr<PanelPort> panel = std::make_unique<NoPanel>();
  std::unique_ptr<BadgePort> badge = std::make_unique<NoBadge>();
  // The tray menu as the engine and the updater see it.
  std::unique_ptr<MenuPort> menuPort;

  // The reminder engine's state (under stateMu), the tray menu's handles (under
  // menu.menuMu) and what the menu and the schedule call in other subsystems.
  // After panel and badge, so the auto-hide timer ends before they do.
  EngineState engine;
  MenuState menu;
  OutsideHooks hooks;

  // The schedule's wake-ups after sleep and network loss (under wake.mu).
  WakeState wake;

  // The update pipeline's state (under stateMu).
  std::unique_ptr<UpdateState> update;

  // The single-instance lock's name; tests use their own.
  std::string instanceLockName = "Global\\RavoApprovalTray";

  // quitApp: the tray is asked once; each call arms its own forced exit.
  std::atomic<bool> trayQuitAsked{false};
  std::mutex exitTimersMu;
  std::vector<std::unique_ptr<OneShotTimer>> exitTimers;

  // The settings server (setupPort and the server under stateMu). Last, so
  // that it stops before anything its handlers use goes away.
  SetupState setup;
};

}  // namespace pemra
