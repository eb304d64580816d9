// The process-wide stop signal: 0 at start, set once by quitApp, never cleared.
#pragma once

namespace pemra {

void markStopping();
bool isStopping();

// Clears the signal so that the next test starts like a new process (tests only).
void resetStopSignalForTests();

}  // namespace pemra
