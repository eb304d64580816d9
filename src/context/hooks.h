// What the tray menu and the background schedule call in subsystems that are
// wired in by their owners: the settings page, the update pipeline and start
// at login. The owner of each hook sets it on App::hooks before the tray runs;
// a hook that is still empty does nothing (autostartEnabled then reads false).
#pragma once

#include <functional>

namespace pemra {

struct OutsideHooks {
  // Settings server: opens the loopback settings page in the browser.
  std::function<void()> openSetupPage;
  // Update pipeline: one update check (manual shows its answers to the user),
  // installing the offered update, and the plain download of the installer.
  std::function<void(bool manual)> checkUpdate;
  std::function<void()> applyUpdate;
  std::function<void()> manualDownload;
  // The skip entry: under stateMu, remembers the offered version as skipped
  // (cfg.SkippedVer) and saves; the menu then hides both update entries.
  std::function<void()> skipPendingVersion;
  // Start at login: whether it is registered now, and registering or removing it.
  std::function<bool()> autostartEnabled;
  std::function<void(bool on)> setAutostart;
};

}  // namespace pemra
