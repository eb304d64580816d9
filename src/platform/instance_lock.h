// The machine-wide single-instance lock under a name (the program's carries
// its user). The system releases it when the holding process ends, however
// it ends.
#pragma once

#include <string_view>

namespace pemra::platform {

enum class LockTry { Created, AlreadyExists, Failed };

class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
  // One attempt to create the named lock. After AlreadyExists the back end
  // has already let go of what the attempt returned. A name that another
  // user holds gives Failed: that is not this user's running instance.
  virtual LockTry tryCreate(std::string_view name) = 0;
  // Releases a lock that tryCreate created; nothing when none is held.
  virtual void release() = 0;
};

}  // namespace pemra::platform
