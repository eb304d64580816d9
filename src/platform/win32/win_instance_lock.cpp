// The single-instance lock. Implements: InstanceLock::tryCreate, release
// (a named mutex, CreateMutexW).
#include "platform/win32/win_handles.h"
#include "platform/win32/win_parts.h"
// After windows.h, which it needs.
#include <aclapi.h>

#include "platform/win32/win_peer.h"

namespace pemra::win32 {
namespace {

// A mutex of this name that another user made (with access for everyone, or
// an existing one would deny access): not this user's running instance.
bool madeByAnotherUser(HANDLE mutex) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(mutex, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                      nullptr, &sd) != ERROR_SUCCESS)
    return false;  // when the system cannot say, it counts as this user's
  bool other = owner && !ownedByThisUser(owner);
  LocalFree(sd);
  return other;
}

class MutexLock : public platform::InstanceLock {
 public:
  ~MutexLock() override { release(); }

  platform::LockTry tryCreate(std::string_view name) override {
    release();
    Handle h(CreateMutexW(nullptr, FALSE, wide(name).c_str()));
    DWORD err = GetLastError();
    if (err == ERROR_ALREADY_EXISTS) {
      bool other = h && madeByAnotherUser(h.get());
      return other ? platform::LockTry::Failed : platform::LockTry::AlreadyExists;
    }
    if (!h) return platform::LockTry::Failed;
    handle_ = std::move(h);
    return platform::LockTry::Created;
  }

  void release() override { handle_.reset(); }

 private:
  Handle handle_;
};

}  // namespace

std::unique_ptr<platform::InstanceLock> makeInstanceLock() { return std::make_unique<MutexLock>(); }

}  // namespace pemra::win32
