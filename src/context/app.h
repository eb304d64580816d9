// App: the one context object of a run. It owns the state of every subsystem
// and reaches the operating system only through its Platform. main makes one;
// every test makes a fresh one over the fake back end. The records it holds
// live beside it in context/, so that the subsystems above can take an App
// without including each other; its constructor is in app/app.cpp, the wiring
// that puts the real badge and tray menu behind their ports.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/tasks.h"
#include "config/config.h"
#include "config/policy.h"
#include "context/engine_state.h"
#include "context/hooks.h"
#include "context/menu_state.h"
#include "context/metrics.h"
#include "context/setup_state.h"
#include "context/views.h"
#include "context/wake_state.h"
#include "platform/platform.h"
#include "platform/timer.h"
#include "portal/links.h"

namespace pemra {

class PortalClient;
struct UpdateState;

// The single-instance lock's name before the user's part. The installer
// (installer/pemra.nsi) builds the same name to wait for a running Pemra.
inline constexpr const char* kInstanceLockPrefix = "Global\\RavoApprovalTray";

// The lock's name for the user who runs the program: the prefix, "-" and the
// system's name of the user (the SID on Windows, the uid on Linux), so that
// each user of a shared machine runs an instance of their own. Without a
// name for the user it is the prefix alone, one instance per machine.
std::string userLockName(const platform::System& sys);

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
  // The policies in force (under stateMu). cfg holds the settings in effect;
  // ownCfg the user's own values of the fields a policy may decide, which are
  // what config.json keeps (see context/policy_io.h).
  Policy policy;
  std::vector<PolicyInForce> policyInForce;
  Config ownCfg;
  // Installed for every user of the machine (a marker beside the program):
  // its users cannot replace the program, so updates offer the download page.
  bool machineInstall = false;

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

  // The single-instance lock's name (userLockName); tests use their own.
  std::string instanceLockName;

  // quitApp: the tray is asked once; each call arms its own forced exit.
  std::atomic<bool> trayQuitAsked{false};
  std::mutex exitTimersMu;
  std::vector<std::unique_ptr<OneShotTimer>> exitTimers;

  // The settings server (setupPort and the server under stateMu). Last, so
  // that it stops before anything its handlers use goes away.
  SetupState setup;
};

}  // namespace pemra
