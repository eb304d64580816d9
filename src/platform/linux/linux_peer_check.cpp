// The owner of a loopback connection's other end, from the kernel: first an
// exact socket-diagnostics lookup over netlink (one socket, however many the
// machine has), else the text tables /proc/net/tcp and /proc/net/tcp6.
#include <linux/inet_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/linux/linux_parts.h"
#include "platform/linux/sock_diag.h"
#include "platform/socket_table.h"

namespace pemra::linux_backend {
namespace {

using platform::PeerOwner;
using platform::PeerVerdict;

std::uint32_t rawAddress(const platform::Endpoint4& ep) {
  std::uint32_t v;
  std::memcpy(&v, ep.address.data(), 4);
  return v;
}

// What the lookup found; nothing when the kernel has no such socket, or no
// diagnostics for it (both answer ENOENT) or none at all: the tables decide then.
struct DiagAnswer {
  std::optional<platform::SocketRow> row;
  std::string error;  // why netlink could not answer
};

DiagAnswer askDiag(const platform::LoopbackPeer& peer) {
  DiagFd fd = openSockDiag(timeval{0, 500 * 1000});
  if (!fd) return {std::nullopt, std::string("netlink: ") + std::strerror(errno)};

  struct {
    nlmsghdr nlh;
    inet_diag_req_v2 req;
  } msg{};
  msg.nlh.nlmsg_len = sizeof msg;
  msg.nlh.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  msg.nlh.nlmsg_flags = NLM_F_REQUEST;  // one socket, no dump
  msg.nlh.nlmsg_seq = 1;
  msg.req.sdiag_family = AF_INET;
  msg.req.sdiag_protocol = IPPROTO_TCP;
  msg.req.idiag_states = ~0u;
  // The connecting socket: its own end is the server's remote one.
  msg.req.id.idiag_sport = htons(peer.remote.port);
  msg.req.id.idiag_dport = htons(peer.local.port);
  msg.req.id.idiag_src[0] = rawAddress(peer.remote);
  msg.req.id.idiag_dst[0] = rawAddress(peer.local);
  msg.req.id.idiag_cookie[0] = msg.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  if (!sendToKernel(fd, msg))
    return {std::nullopt, std::string("netlink: ") + std::strerror(errno)};

  alignas(nlmsghdr) char buf[8192];
  ssize_t n = ::recv(fd.get(), buf, sizeof buf, 0);
  if (n < 0) return {std::nullopt, std::string("netlink: ") + std::strerror(errno)};
  int len = static_cast<int>(n);
  for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
    if (h->nlmsg_seq != 1) continue;
    if (h->nlmsg_type == NLMSG_ERROR) {
      auto* e = static_cast<nlmsgerr*>(NLMSG_DATA(h));
      if (e->error == 0) continue;
      return {std::nullopt, std::string("netlink: ") + std::strerror(-e->error)};
    }
    if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
    if (h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) break;
    auto* m = static_cast<inet_diag_msg*>(NLMSG_DATA(h));
    return {platform::SocketRow{m->idiag_state, m->idiag_uid, m->idiag_inode}, {}};
  }
  return {std::nullopt, "netlink: no answer"};
}

std::optional<std::string> readTable(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class KernelPeerCheck : public platform::PeerCheck {
 public:
  PeerVerdict owner(const platform::LoopbackPeer& peer) override {
    unsigned own = ::geteuid();
    DiagAnswer diag = askDiag(peer);
    if (diag.row) return platform::verdictFor(*diag.row, own);
    bool readAny = false;
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
      auto table = readTable(path);
      if (!table) continue;
      readAny = true;
      if (auto row = platform::findSocketRow(*table, peer.remote, peer.local))
        return platform::verdictFor(*row, own);
    }
    if (!readAny) return {PeerOwner::Failed, diag.error + "; /proc/net/tcp: unreadable"};
    return {PeerOwner::NotFound, {}};
  }
};

}  // namespace

std::unique_ptr<platform::PeerCheck> makePeerCheck() { return std::make_unique<KernelPeerCheck>(); }

}  // namespace pemra::linux_backend
