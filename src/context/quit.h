// The orderly end of the program, and its one modal message box.
#pragma once

#include <chrono>
#include <string>

#include "context/app.h"

namespace pemra {

inline constexpr std::chrono::milliseconds kForcedExitAfter{1500};

// Sets the stop signal, asks the tray to quit (only the first call does), and
// arms a forced exit with code 0 in case the tray does not end in time.
void quitApp(App& app);

// An information box with an OK button; a caption or text with a NUL
// character is passed as absent.
void messageBox(App& app, const std::string& caption, const std::string& text);

}  // namespace pemra
