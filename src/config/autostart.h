// Start at login. On Windows the registration is one value under the current
// user's Run key, read and written by the system's reg tool with its window
// hidden; other systems put their own AutostartStore behind the same calls.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/autostart.h"
#include "platform/process.h"
#include "platform/system.h"

namespace pemra {

inline constexpr const char* kRunKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* kRunValue = "RavoApprovalTray";

// A start of program with the argument list and its window hidden.
platform::ProcessSpec hiddenCmd(std::string program, std::vector<std::string> args);

// The Run-key store: reg query / add / delete, each waited for.
std::unique_ptr<platform::AutostartStore> makeRunKeyAutostart(platform::Processes& processes);

// True when the registration exists.
bool autostartEnabled(platform::AutostartStore& store);
// Registers the running program file (quoted, so a path with blanks stays one
// command) or removes the registration. Nothing is reported either way.
void setAutostart(platform::AutostartStore& store, const platform::System& sys, bool on);

}  // namespace pemra
