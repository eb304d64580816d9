// The single-instance lock. Implements: InstanceLock::tryCreate, release
// (a named mutex, CreateMutexW).
#include "platform/win32/win_handles.h"
#include "platform/win32/win_parts.h"

namespace pemra::win32 {
namespace {

class MutexLock : public platform::InstanceLock {
 public:
  ~MutexLock() override { release(); }

  platform::LockTry tryCreate(std::string_view name) override {
    release();
    Handle h(CreateMutexW(nullptr, FALSE, wide(name).c_str()));
    DWORD err = GetLastError();
    if (err == ERROR_ALREADY_EXISTS) return platform::LockTry::AlreadyExists;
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
