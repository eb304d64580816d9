// Hands the update pipeline to the tray menu and the schedule.
#pragma once

#include "context/app.h"

namespace pemra {

// Sets checkUpdate, applyUpdate, manualDownload and skipPendingVersion on app.hooks.
void wireUpdateHooks(App& app);

}  // namespace pemra
