// The single-instance lock. Implements: InstanceLock::tryCreate, release
// (an abstract Unix socket).
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/linux_parts.h"

namespace pemra::linux_backend {
namespace {

// An abstract-namespace socket bound under the lock's name. Like a named
// mutex in the global namespace it is visible machine-wide, and the kernel
// frees the name the moment the holding process ends.
class SocketLock : public platform::InstanceLock {
 public:
  ~SocketLock() override { release(); }

  platform::LockTry tryCreate(std::string_view name) override {
    release();
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return platform::LockTry::Failed;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string id = "pemra-lock:" + std::string(name);
    if (id.size() + 1 > sizeof addr.sun_path) id.resize(sizeof addr.sun_path - 1);
    std::memcpy(addr.sun_path + 1, id.data(), id.size());
    socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + id.size());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0) {
      fd_ = fd;
      return platform::LockTry::Created;
    }
    int err = errno;
    ::close(fd);
    return err == EADDRINUSE ? platform::LockTry::AlreadyExists : platform::LockTry::Failed;
  }

  void release() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

}  // namespace

std::unique_ptr<platform::InstanceLock> makeInstanceLock() {
  return std::make_unique<SocketLock>();
}

}  // namespace pemra::linux_backend
