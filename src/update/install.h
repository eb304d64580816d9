// The question after a verified download, and the silent start of the
// installer. The installer runs only after its digest has been checked again
// against the offered manifest, right before the start.
#pragma once

#include <chrono>
#include <string>

#include "context/app.h"
#include "update/manifest.h"

namespace pemra {

// Windows message-box type: MB_YESNO | MB_ICONINFORMATION | MB_SETFOREGROUND | MB_TOPMOST.
inline constexpr unsigned kAskUpdateStyle = 0x50044;
inline constexpr std::int64_t kSnoozeSeconds = 4 * 60 * 60;
inline constexpr std::chrono::milliseconds kQuitAfterInstallerStart{1500};

// True only when the user answered Yes.
bool askUpdate(App& app, const std::string& latest, const std::string& notes);

// After a check: Yes installs, anything else postpones the question by four
// hours (saved at once).
void promptUpdate(App& app, const UpdateManifest& m, const std::string& path);

// Where the installer cannot run: Yes opens the download page
// (manualDownload), anything else postpones the question like promptUpdate.
void promptDownloadPage(App& app, const UpdateManifest& m);

// Refuses a missing or mismatching installer with a message box; otherwise
// starts it with /S, hidden, in its own folder, and quits 1.5 s later.
void runInstaller(App& app, const std::string& path);

// The update entry's action: downloads when needed, then asks once at a time;
// where the installer cannot run, it opens the download page instead.
void applyUpdate(App& app);

}  // namespace pemra
