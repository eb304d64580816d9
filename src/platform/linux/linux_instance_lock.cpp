// The single-instance lock. Implements: InstanceLock::tryCreate, release
// (an abstract Unix socket).
#include <linux/rtnetlink.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/linux/linux_parts.h"
#include "platform/linux/sock_diag.h"

namespace pemra::linux_backend {
namespace {

// The uid of the socket bound under this abstract name (path without its
// leading zero byte), from the kernel's socket diagnostics; nothing when the
// kernel cannot say (or the name came free meanwhile).
std::optional<unsigned> abstractNameOwner(std::string_view id) {
  DiagFd fd = openSockDiag(timeval{1, 0});
  if (!fd) return std::nullopt;
  struct {
    nlmsghdr nlh;
    unix_diag_req req;
  } msg{};
  msg.nlh.nlmsg_len = sizeof msg;
  msg.nlh.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  msg.nlh.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  msg.nlh.nlmsg_seq = 1;
  msg.req.sdiag_family = AF_UNIX;
  msg.req.udiag_states = ~0u;
  msg.req.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_UID;
  if (!sendToKernel(fd, msg)) return std::nullopt;
  alignas(nlmsghdr) char buf[32768];
  for (;;) {
    ssize_t n = ::recv(fd.get(), buf, sizeof buf, 0);
    if (n <= 0) return std::nullopt;
    int len = static_cast<int>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
      if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) return std::nullopt;
      if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
          h->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg)))
        continue;
      auto* m = static_cast<unix_diag_msg*>(NLMSG_DATA(h));
      int left = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof *m));
      bool named = false;
      std::optional<unsigned> uid;
      for (auto* a = reinterpret_cast<rtattr*>(m + 1); RTA_OK(a, left); a = RTA_NEXT(a, left)) {
        std::string_view v(static_cast<const char*>(RTA_DATA(a)), RTA_PAYLOAD(a));
        if (a->rta_type == UNIX_DIAG_NAME)
          named = v.size() == id.size() + 1 && v[0] == '\0' && v.substr(1) == id;
        else if (a->rta_type == UNIX_DIAG_UID && v.size() >= sizeof(std::uint32_t))
          uid = *static_cast<const std::uint32_t*>(RTA_DATA(a));
      }
      if (named) return uid;
    }
  }
}

// An abstract-namespace socket bound under the lock's name. Like a named
// mutex in the global namespace it is visible machine-wide, and the kernel
// frees the name the moment the holding process ends. The name is per user,
// but any user may bind any name: a name that another user holds is not this
// user's running instance, and taking the lock fails instead (as a named
// mutex that another user made denies access).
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
    if (err != EADDRINUSE) return platform::LockTry::Failed;
    // When the kernel cannot name the holder, it counts as this user's.
    auto owner = abstractNameOwner(id);
    if (owner && *owner != ::geteuid()) return platform::LockTry::Failed;
    return platform::LockTry::AlreadyExists;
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
