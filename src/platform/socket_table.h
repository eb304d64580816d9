// The kernel's TCP socket tables as text (/proc/net/tcp and /proc/net/tcp6 on
// Linux, also readable by a program under Wine): finding one connection's row
// and judging its owner. Pure text work, so both back ends and the tests share it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/peer_check.h"

namespace pemra::platform {

// Kernel socket states as the tables and the socket-diagnostics replies number them.
inline constexpr int kTcpTimeWait = 6;
inline constexpr int kTcpClose = 7;

struct SocketRow {
  int state = 0;
  unsigned uid = 0;         // the socket's owner, as the reader's user namespace sees it
  std::uint64_t inode = 0;  // 0 once no process holds the socket any more
};

// The row of the socket whose own end is local and whose other end is remote.
// IPv4-mapped rows of the IPv6 table count as IPv4; lines that do not parse
// (the heading among them) are skipped.
std::optional<SocketRow> findSocketRow(std::string_view table, const Endpoint4& local,
                                       const Endpoint4& remote);

// The verdict on a connecting socket from its row. A socket that no process
// holds any more (closed by its program, or in TIME_WAIT, where the tables show
// uid 0) counts as gone, never as anyone's.
PeerVerdict verdictFor(const SocketRow& row, unsigned ownUid);

}  // namespace pemra::platform
