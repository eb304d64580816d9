#include "platform/timer.h"

namespace pemra {

OneShotTimer::OneShotTimer(platform::Clock& clock, std::chrono::milliseconds after,
                           std::function<void()> action)
    : clock_(clock), action_(std::move(action)) {
  // The deadline is fixed now, not when the thread first runs.
  platform::SysTime deadline = clock_.now() + after;
  thread_ = std::thread([this, deadline] {
    std::unique_lock lk(mu_);
    bool cancelled = clock_.waitUntil(cv_, lk, deadline, [this] { return cancelled_; });
    if (cancelled) return;
    fired_ = true;
    lk.unlock();
    action_();
  });
}

OneShotTimer::~OneShotTimer() {
  cancel();
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();  // destroyed from its own action
    else
      thread_.join();
  }
}

void OneShotTimer::cancel() {
  {
    std::lock_guard lk(mu_);
    cancelled_ = true;
  }
  cv_.notify_all();
}

bool OneShotTimer::fired() const {
  std::lock_guard lk(mu_);
  return fired_;
}

}  // namespace pemra
