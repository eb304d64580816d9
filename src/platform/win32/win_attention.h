// Whether the user may be interrupted, on Windows. Implements:
//   Attention  SHQueryUserNotificationState (looked up in shell32 at run
//              time), the Start menu's false alarm set right, and the
//              foreground window covering the panel's monitor
// The decision over what the system said is a function of its own, so that
// tests can give it every answer a real system gives.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/attention.h"

namespace pemra::win32 {

// The values of QUERY_USER_NOTIFICATION_STATE.
enum Quns : int {
  kQunsNotPresent = 1,
  kQunsBusy = 2,
  kQunsD3dFullScreen = 3,
  kQunsPresentationMode = 4,
  kQunsAcceptsNotifications = 5,
  kQunsQuietTime = 6,
  kQunsApp = 7,
};
std::string qunsName(int state);

// SHQueryUserNotificationState's answer; absent where the function is
// missing (before Vista) or fails.
std::optional<int> queryNotificationState();

// What the foreground window is.
struct Foreground {
  std::wstring className;
  std::wstring exeName;             // the file name of its program, any case
  bool coversPanelMonitor = false;  // its rectangle covers the monitor of the panel
};
Foreground foregroundWindow(POINT panelAt);

// Busy for a busy state (not for the Start menu or search, which read as
// busy while open), or when the foreground window covers the panel's
// monitor and is not the desktop; unknown without a state.
platform::AttentionAnswer attentionFrom(std::optional<int> state, const Foreground& fg);

std::unique_ptr<platform::Attention> makeAttention();

}  // namespace pemra::win32
