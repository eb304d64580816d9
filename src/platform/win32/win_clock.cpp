// The Windows clock. Implements: Clock::now, local (localtime_s), sleepFor,
// waitUntil.
#include <ctime>
#include <thread>

#include "platform/win32/win_parts.h"

namespace pemra::win32 {
namespace {

class RealClock : public platform::Clock {
 public:
  platform::SysTime now() const override { return std::chrono::system_clock::now(); }

  platform::LocalTime local(platform::SysTime t) const override {
    std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_s(&tm, &secs);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  }

  void sleepFor(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }

  bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lk,
               std::chrono::milliseconds d, const std::function<bool()>& pred) override {
    return cv.wait_for(lk, d, pred);  // on the steady clock
  }

  bool waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lk,
                 platform::SysTime deadline, const std::function<bool()>& pred) override {
    return cv.wait_until(lk, deadline, pred);
  }
};

}  // namespace

std::unique_ptr<platform::Clock> makeClock() { return std::make_unique<RealClock>(); }

}  // namespace pemra::win32
