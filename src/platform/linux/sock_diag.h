// The kernel's socket diagnostics over netlink, shared by the instance lock
// (which user holds an abstract socket name) and the peer check (which user
// owns a loopback connection's other end).
#pragma once

#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "util/unique_handle.h"

namespace pemra::linux_backend {

inline void closeDiagFd(int fd) { ::close(fd); }
using DiagFd = UniqueHandle<int, closeDiagFd, -1>;

// A diagnostics socket whose reads give up after `limit`: the kernel answers
// while it handles the request, so the limit only guards against a reply
// that never comes. Empty, with errno set, when none could be made.
inline DiagFd openSockDiag(timeval limit) {
  DiagFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (fd) ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return fd;
}

// Sends one request (a nlmsghdr and what follows it) to the kernel.
template <class Message>
bool sendToKernel(const DiagFd& fd, const Message& msg) {
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  return ::sendto(fd.get(), &msg, sizeof msg, 0, reinterpret_cast<const sockaddr*>(&kernel),
                  sizeof kernel) >= 0;
}

}  // namespace pemra::linux_backend
