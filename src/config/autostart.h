// Start at login, over the Platform's AutostartStore: the Run key on
// Windows, an XDG autostart entry on Linux.
#pragma once

#include "app/app.h"
#include "platform/autostart_store.h"

namespace pemra {

// True when the registration exists.
bool autostartEnabled(App& app);
// Registers the running program file (quoted, so a path with blanks stays one
// command) or removes the registration. Nothing is reported either way.
void setAutostart(App& app, bool on);

// Sets autostartEnabled and setAutostart on app.hooks.
void wireAutostartHooks(App& app);

}  // namespace pemra
