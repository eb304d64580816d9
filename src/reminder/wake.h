// The schedule's wake-ups: when the system wakes from sleep or the network
// comes back, the poller runs one cycle's checks a few seconds later instead
// of waiting out its interval, and the updater looks at the wall clock again.
// Events that come close together share one check.
#pragma once

#include <chrono>
#include "context/wake_state.h"
#include "platform/clock.h"
#include "platform/wake.h"

namespace pemra {

struct App;

// How long a wake-up waits for the signs that belong to it (the network
// usually comes back some seconds after the system) before its one check.
inline constexpr std::chrono::seconds kWakeSettle{5};

// Starts the platform's watch (once; without one nothing happens) and logs
// each kind of event the system cannot report.
void startWakeWatch(App& app);

// One event from the back end: the first of a wake-up is logged and rings the
// poller; the ones that follow before its check join that check.
void wakeUp(App& app, platform::WakeEvent e);

// The poller's pause between cycles: d on steady time, cut short by a
// wake-up, which then waits out its settling time. True when a wake-up ended
// the pause; that check counts as the cycle, and the next pause starts after it.
bool pollPause(App& app, std::chrono::milliseconds d);

// The updater's pause: d on the wall clock, so time the machine spent asleep
// counts. It looks at the wall clock at least every kWallLook of steady time
// and after every wake-up check; a wall clock set back starts the pause anew.
inline constexpr std::chrono::minutes kWallLook{1};
void wallPause(App& app, std::chrono::milliseconds d);

}  // namespace pemra
