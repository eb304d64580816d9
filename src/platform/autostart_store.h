// Registration for start at login. The registration itself is the state: it is
// never mirrored in config.json, so the next start reads what is really there.
#pragma once

#include <string>

namespace pemra::platform {

class AutostartStore {
 public:
  virtual ~AutostartStore() = default;
  // True when the registration exists.
  virtual bool enabled() = 0;
  // Adds (or replaces) the registration for programPath, or removes it. The
  // outcome is not reported: the next enabled() tells the truth.
  virtual void set(bool on, const std::string& programPath) = 0;
};

}  // namespace pemra::platform
