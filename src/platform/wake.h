// Signs that the background checks may have missed something: the system has
// woken from sleep, or the network has come back after being away. The back
// end only reports them; the schedule decides what a sign leads to.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace pemra::platform {

enum class WakeEvent {
  Resumed,      // the system woke from sleep or hibernation
  NetworkBack,  // a usable network is there again after there was none
};

// A kind of event this system cannot report, with the reason as the system
// put it (for the log).
struct Unwatched {
  WakeEvent kind;
  std::string why;
};

class WakeWatch {
 public:
  virtual ~WakeWatch() = default;
  // Starts reporting: onEvent runs on a thread of the back end's, once per
  // event, until stop(). Returns the kinds that cannot be watched here (none
  // when all can); the others are watched all the same. Called once.
  virtual std::vector<Unwatched> start(std::function<void(WakeEvent)> onEvent) = 0;
  // After stop returns, onEvent neither runs nor starts. Safe to call twice
  // and without a start.
  virtual void stop() = 0;
};

}  // namespace pemra::platform
