// What the schedule keeps of the system's wake-ups (sleep, the network coming
// back) between the back end's watch and the poller and updater that wait on it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/clock.h"
#include "platform/wake.h"

namespace pemra {

struct WakeState {
  WakeState() = default;
  // Stops the watch, so no event reaches an App that is gone.
  ~WakeState() {
    if (watching) watching->stop();
  }
  WakeState(const WakeState&) = delete;
  WakeState& operator=(const WakeState&) = delete;

  // Guards the fields below; never held across a check.
  std::mutex mu;
  std::condition_variable cv;
  // An event waits for its check, which comes at settleUntil (wall clock).
  bool due = false;
  platform::SysTime settleUntil{};
  // Wake-up checks begun so far; the updater waits for it to change.
  std::uint64_t checks = 0;
  // The back end's watch while it runs.
  platform::WakeWatch* watching = nullptr;
};

}  // namespace pemra
