// A cancellable one-shot timer: runs an action once after a delay on the given
// clock, unless cancelled first. No timer thread outlives its timer object.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/clock.h"

namespace pemra {

class OneShotTimer {
 public:
  OneShotTimer(platform::Clock& clock, std::chrono::milliseconds after,
               std::function<void()> action);
  ~OneShotTimer();  // cancels, then waits for the timer thread
  OneShotTimer(const OneShotTimer&) = delete;
  OneShotTimer& operator=(const OneShotTimer&) = delete;

  // After cancel the action will not start; an action already running finishes.
  void cancel();
  bool fired() const;

 private:
  platform::Clock& clock_;
  std::function<void()> action_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool cancelled_ = false;
  bool fired_ = false;
  std::thread thread_;
};

}  // namespace pemra
