// The single-instance lock. Implements: InstanceLock::tryCreate, release
// (a named mutex, CreateMutexW).
#include "platform/win32/win_parts.h"

namespace pemra::win32 {
namespace {

class MutexLock : public platform::InstanceLock {
 public:
  ~MutexLock() override { release(); }

  platform::LockTry tryCreate(std::string_view name) override {
    release();
    HANDLE h = CreateMutexW(nullptr, FALSE, wide(name).c_str());
    DWORD err = GetLastError();
    if (err == ERROR_ALREADY_EXISTS) {
      if (h) CloseHandle(h);
      return platform::LockTry::AlreadyExists;
    }
    if (!h) return platform::LockTry::Failed;
    handle_ = h;
    return platform::LockTry::Created;
  }

  void release() override {
    if (handle_) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace

std::unique_ptr<platform::InstanceLock> makeInstanceLock() { return std::make_unique<MutexLock>(); }

}  // namespace pemra::win32
