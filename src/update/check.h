// One update check, automatic (schedule: log only, honours the skipped
// version and the snooze) or manual (menu: every outcome in a message box,
// skip and snooze ignored), and the browser fallback for the download.
#pragma once

#include "context/app.h"

namespace pemra {

void checkUpdate(App& app, bool manual);

// Opens the manifest's download address in the browser (through the link
// check), or tells the user where to get the installer.
void manualDownload(App& app);

// The skip entry: remembers the offered version as skipped and saves.
void skipPendingVersion(App& app);

}  // namespace pemra
