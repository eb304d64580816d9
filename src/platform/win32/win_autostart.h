// Start at login on Windows. Implements:
//   AutostartStore  one value under the current user's Run key, read and
//                   written by the system's reg tool, its window hidden, each
//                   run waited for
// Needs no <windows.h>, so that tests can drive it over fake processes.
#pragma once

#include <memory>

#include "platform/autostart_store.h"
#include "platform/process.h"

namespace pemra::win32 {

inline constexpr const char* kRunKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* kRunValue = "RavoApprovalTray";

// The Run-key store: reg query / add / delete through processes.
std::unique_ptr<platform::AutostartStore> makeRunKeyAutostart(platform::Processes& processes);

}  // namespace pemra::win32
