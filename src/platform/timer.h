// A cancellable one-shot timer: runs an action once after a delay on the given
// clock, unless cancelled first. The pending timers of one clock share one
// timer thread, which fires them in the order of their deadlines (equal
// deadlines in the order they were made) and exists only while a timer is
// pending, so an idle program holds no timer thread at all. The actions run
// on that thread one after another, so each must be short: one whose work may
// wait (for a window, the tray, the disk or the network) hands it to a task.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "platform/clock.h"

namespace pemra {

class TimerQueue;

class OneShotTimer {
 public:
  OneShotTimer(platform::Clock& clock, std::chrono::milliseconds after,
               std::function<void()> action);
  // Cancels; waits for the action if it is running on another thread, and for
  // the timer thread to let go of the clock if this was its last timer.
  ~OneShotTimer();
  OneShotTimer(const OneShotTimer&) = delete;
  OneShotTimer& operator=(const OneShotTimer&) = delete;

  // After cancel the action will not start; an action already running finishes.
  void cancel();
  bool fired() const;

  struct Entry;

 private:
  TimerQueue& queue_;
  std::shared_ptr<Entry> entry_;
};

}  // namespace pemra
