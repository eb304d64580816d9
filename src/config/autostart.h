// Start at login, over the Platform's AutostartStore: the Run key on
// Windows, an XDG autostart entry on Linux.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/autostart_store.h"
#include "platform/process.h"
#include "platform/system.h"

namespace pemra {

// True when the registration exists.
bool autostartEnabled(platform::AutostartStore& store);
// Registers the running program file (quoted, so a path with blanks stays one
// command) or removes the registration. Nothing is reported either way.
void setAutostart(platform::AutostartStore& store, const platform::System& sys, bool on);

}  // namespace pemra
