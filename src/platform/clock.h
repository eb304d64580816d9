// Time as the core sees it. Everything that depends on time (log lines, the
// daily reminder, news age, snoozes, timers and loop pauses) goes through one
// injected Clock, so that tests can run "tomorrow" without waiting.
//
// A clock has two times. now() is the wall clock: it moves on while the
// machine sleeps and can be set by the user. Pauses (sleepFor, waitFor) run on
// steady time, which stands still while the machine sleeps, so a pause of
// thirty seconds is thirty seconds of the machine being awake.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace pemra::platform {

using SysTime = std::chrono::system_clock::time_point;

struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual SysTime now() const = 0;
  virtual LocalTime local(SysTime t) const = 0;
  virtual void sleepFor(std::chrono::milliseconds d) = 0;
  // Waits on cv (with lk held) until pred is true or d has passed on steady
  // time. Returns pred's last value.
  virtual bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lk,
                       std::chrono::milliseconds d, const std::function<bool()>& pred) = 0;
  // Waits on cv (with lk held) until pred is true or this clock reaches
  // deadline. Returns pred's last value.
  virtual bool waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lk,
                         SysTime deadline, const std::function<bool()>& pred) = 0;
};

}  // namespace pemra::platform
