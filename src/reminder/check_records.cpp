#include "reminder/check_records.h"

#include <mutex>

namespace pemra {

void noteCheck(App& app, CheckKind kind, bool ok, std::string_view error) {
  platform::SysTime now = app.os.clock->now();
  std::lock_guard lk(app.stateMu);
  CheckRecord& r = app.engine.checks[static_cast<std::size_t>(kind)];
  r.lastAttempt = now;
  if (ok) {
    r.lastSuccess = now;
    return;
  }
  r.lastFailure = now;
  r.lastError = std::string(error);
}

}  // namespace pemra
