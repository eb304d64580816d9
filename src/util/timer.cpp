#include "util/timer.h"

namespace pemra {

OneShotTimer::OneShotTimer(platform::Clock& clock, std::chrono::milliseconds after,
                           std::function<void()> action)
    : clock_(clock), action_(std::move(action)) {
  thread_ = std::thread([this, after] {
    std::unique_lock lk(mu_);
    bool cancelled = clock_.waitFor(cv_, lk, after, [this] { return cancelled_; });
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
