// Where a back end's own log lines go: a missing display, a protocol error, an
// exception caught at an event handler. The Platform holds one; app/ points it
// at the program's log when it makes the App, so these lines read like every
// other entry. Until then, and wherever nothing is installed, lines go nowhere.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "util/format.h"

namespace pemra::platform {

class LogSink {
 public:
  using Target = std::function<void(std::string_view line)>;

  // Later lines go to target (empty: nowhere). A line already on its way
  // finishes at the target it started with.
  void install(Target target);

  // One entry's text, without date or line feed. Safe from any thread.
  void line(std::string_view text) const;

  template <typename... Args>
  void linef(std::string_view fmt, const Args&... args) const {
    line(pemra::format(fmt, args...));
  }

 private:
  mutable std::mutex mu_;
  std::shared_ptr<const Target> target_;
};

}  // namespace pemra::platform
