// Who is at the other end of a loopback TCP connection that the settings
// server accepted: the user who runs this program, or someone else. Every
// user of a shared machine reaches the same loopback ports, so the server
// asks this for each connection before it reads a byte.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace pemra::platform {

struct Endpoint4 {
  std::array<std::uint8_t, 4> address{};  // in network order: 127.0.0.1 is {127, 0, 0, 1}
  std::uint16_t port = 0;

  bool operator==(const Endpoint4&) const = default;
};

// One accepted connection, as the accepting side sees it.
struct LoopbackPeer {
  Endpoint4 local;   // the server's own address and port
  Endpoint4 remote;  // the connecting socket's address and port

  bool operator==(const LoopbackPeer&) const = default;
};

enum class PeerOwner {
  ThisUser,   // the connecting socket belongs to the user who runs this program
  OtherUser,  // it belongs to someone else (or to a process this user may not look at)
  NotFound,   // the system's tables hold no such connection (yet)
  Gone,       // the connecting side has already closed its socket
  Failed,     // the tables could not be read; detail says why
};

struct PeerVerdict {
  PeerOwner owner = PeerOwner::Failed;
  std::string detail;  // for the log: why a lookup failed
};

class PeerCheck {
 public:
  virtual ~PeerCheck() = default;
  // Looks once, without waiting; safe to call from any thread.
  virtual PeerVerdict owner(const LoopbackPeer& peer) = 0;
};

}  // namespace pemra::platform
