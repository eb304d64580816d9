// Finding one connection's row in the kernel's TCP tables as they read on a
// little-endian machine (x86-64, where both builds run), and judging its owner.
#include <gtest/gtest.h>

#include <bit>

#include "platform/socket_table.h"

namespace pemra::platform {
namespace {

constexpr Endpoint4 ep(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d,
                       std::uint16_t port) {
  return {{a, b, c, d}, port};
}

// A server on 127.0.0.1:17865 and three clients: 127.0.0.1:40000 (uid 1000),
// 127.0.0.2:40001 (uid 1001, in TIME_WAIT), and 127.0.0.1:40002 (an IPv6 socket,
// uid 1002) seen through the v4-mapped address.
constexpr const char* kTcp =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
    "timeout inode\n"
    "   0: 0100007F:45C9 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0"
    "        0 51234 1 0000000000000000 100 0 0 10 0\n"
    "   1: 0100007F:9C40 0100007F:45C9 01 00000000:00000000 00:00000000 00000000  1000"
    "        0 51240 1 0000000000000000 20 4 30 10 -1\n"
    "   2: 0100007F:45C9 0100007F:9C40 01 00000000:00000000 00:00000000 00000000     0"
    "        0 51241 1 0000000000000000 20 4 30 10 -1\n"
    "   3: 0200007F:9C41 0100007F:45C9 06 00000000:00000000 03:00001770 00000000     0"
    "        0 0 3 0000000000000000\n"
    "   4: 0100007F:9C43 0100007F:45C9 04 00000000:00000000 00:00000000 00000000  1003"
    "        0 0 2 0000000000000000 20 4 30 10 -1\n"
    "   5: garbage line\n";

constexpr const char* kTcp6 =
    "  sl  local_address                         remote_address                        st "
    "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0000000000000000FFFF00000100007F:9C42 0000000000000000FFFF00000100007F:45C9 01 "
    "00000000:00000000 00:00000000 00000000  1002        0 51250 1 0000000000000000 20 4 30 10 "
    "-1\n"
    "   1: 00000000000000000000000001000000:9C44 00000000000000000000000001000000:45C9 01 "
    "00000000:00000000 00:00000000 00000000  1004        0 51251 1 0000000000000000 20 4 30 10 "
    "-1\n";

TEST(SocketTable, FindsTheRowOfOneConnectionByBothEnds) {
  if constexpr (std::endian::native != std::endian::little) GTEST_SKIP() << "x86 table text";
  const Endpoint4 server = ep(127, 0, 0, 1, 17865);
  struct Case {
    const char* what;
    const char* table;
    Endpoint4 local, remote;
    std::optional<SocketRow> row;
  };
  const Case cases[] = {
      {"the client's socket", kTcp, ep(127, 0, 0, 1, 40000), server, SocketRow{1, 1000, 51240}},
      {"the server's accepted socket", kTcp, server, ep(127, 0, 0, 1, 40000),
       SocketRow{1, 0, 51241}},
      {"another loopback address", kTcp, ep(127, 0, 0, 2, 40001), server, SocketRow{6, 0, 0}},
      {"a socket its program has closed", kTcp, ep(127, 0, 0, 1, 40003), server,
       SocketRow{4, 1003, 0}},
      {"a v4-mapped IPv6 socket", kTcp6, ep(127, 0, 0, 1, 40002), server,
       SocketRow{1, 1002, 51250}},
      {"an IPv6 socket that is not v4-mapped is no IPv4 row", kTcp6, ep(0, 0, 0, 1, 40004), server,
       std::nullopt},
      {"the ends swapped on the wrong side", kTcp, server, ep(127, 0, 0, 1, 40001), std::nullopt},
      {"a port that no row has", kTcp, ep(127, 0, 0, 1, 40009), server, std::nullopt},
      {"the same port on another address", kTcp, ep(127, 0, 0, 3, 40000), server, std::nullopt},
      {"an empty table", "", ep(127, 0, 0, 1, 40000), server, std::nullopt},
  };
  for (const Case& c : cases) {
    auto row = findSocketRow(c.table, c.local, c.remote);
    ASSERT_EQ(row.has_value(), c.row.has_value()) << c.what;
    if (!row) continue;
    EXPECT_EQ(row->state, c.row->state) << c.what;
    EXPECT_EQ(row->uid, c.row->uid) << c.what;
    EXPECT_EQ(row->inode, c.row->inode) << c.what;
  }
}

TEST(SocketTable, OnlyALiveSocketOfTheSameUidIsThisUsers) {
  struct Case {
    const char* what;
    SocketRow row;
    PeerOwner owner;
  };
  const Case cases[] = {
      {"established, same uid", {1, 1000, 7}, PeerOwner::ThisUser},
      {"half-closed by its program, which still holds it", {5, 1000, 7}, PeerOwner::ThisUser},
      {"established, another uid", {1, 1001, 7}, PeerOwner::OtherUser},
      {"root is another user too", {1, 0, 7}, PeerOwner::OtherUser},
      {"TIME_WAIT shows uid 0 and no owner", {kTcpTimeWait, 1000, 7}, PeerOwner::Gone},
      {"closed", {kTcpClose, 1000, 7}, PeerOwner::Gone},
      {"no process holds it (inode 0)", {4, 1000, 0}, PeerOwner::Gone},
  };
  for (const Case& c : cases) EXPECT_EQ(verdictFor(c.row, 1000).owner, c.owner) << c.what;
}

}  // namespace
}  // namespace pemra::platform
