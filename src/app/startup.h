// The start-up sequence of a process: log, the link diagnostic, the
// single-instance lock, the second-instance course, the configuration and the
// tray run. One of three courses is taken: the diagnostic, the second
// instance, or the first instance that runs until the user quits.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "context/app.h"

namespace pemra {

inline constexpr std::chrono::milliseconds kLockWait{8000};
inline constexpr std::chrono::milliseconds kLockRetry{400};
// A second instance's pause after its quit request, so the running one can go first.
inline constexpr std::chrono::milliseconds kQuitRequestWait{500};

// True when an argument after the program name is exactly "--quit" or "/quit".
bool hasQuitRequest(const std::vector<std::string>& args);

// Demo mode: RAVO_TRAY_DEMO is exactly "1".
bool demoMode(const platform::System& sys);

// Runs the whole sequence; every way out returns normally (exit code 0).
void runMain(App& app, const std::vector<std::string>& args);

// Fixes app.ui from the display's scale and logs it. Runs once, before any
// window exists.
void applyUIScale(App& app);

// Sets autostartEnabled and setAutostart on app.hooks, over the platform's store.
void wireAutostartHooks(App& app);

}  // namespace pemra
