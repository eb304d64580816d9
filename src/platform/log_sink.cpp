#include "platform/log_sink.h"

namespace pemra::platform {

void LogSink::install(Target target) {
  auto next = target ? std::make_shared<const Target>(std::move(target)) : nullptr;
  std::lock_guard lk(mu_);
  target_ = std::move(next);
}

void LogSink::line(std::string_view text) const {
  std::shared_ptr<const Target> target;
  {
    std::lock_guard lk(mu_);
    target = target_;
  }
  // Called outside the lock, so a target may be slow or install another.
  if (target) (*target)(text);
}

}  // namespace pemra::platform
