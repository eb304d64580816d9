#include "platform/socket_table.h"

#include <bit>
#include <charconv>
#include <cstdint>

namespace pemra::platform {
namespace {

// Splits off the next field separated by blanks; empty at the end of the line.
std::string_view nextField(std::string_view& line) {
  std::size_t b = line.find_first_not_of(" \t");
  if (b == std::string_view::npos) {
    line = {};
    return {};
  }
  std::size_t e = line.find_first_of(" \t", b);
  std::string_view f = line.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b);
  line = e == std::string_view::npos ? std::string_view{} : line.substr(e);
  return f;
}

template <typename T>
bool parseNumber(std::string_view s, int base, T& out) {
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out, base);
  return ec == std::errc{} && p == s.data() + s.size();
}

// "0100007F:1F90" (IPv4) or 32 hex digits and a port (IPv6; only the IPv4-mapped
// ones are taken). The kernel prints each 32-bit word of the address as this
// machine holds it in memory, so the byte order is the machine's own.
std::optional<Endpoint4> parseEndpoint(std::string_view s) {
  std::size_t colon = s.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view addr = s.substr(0, colon);
  if (addr.size() != 8 && addr.size() != 32) return std::nullopt;
  std::uint8_t bytes[16] = {};
  for (std::size_t w = 0; w < addr.size() / 8; ++w) {
    std::uint32_t v = 0;
    if (!parseNumber(addr.substr(w * 8, 8), 16, v)) return std::nullopt;
    for (int k = 0; k < 4; ++k) {
      int shift = std::endian::native == std::endian::little ? 8 * k : 8 * (3 - k);
      bytes[w * 4 + k] = static_cast<std::uint8_t>(v >> shift);
    }
  }
  const std::uint8_t* v4 = bytes;
  if (addr.size() == 32) {
    for (int i = 0; i < 10; ++i)
      if (bytes[i] != 0) return std::nullopt;
    if (bytes[10] != 0xff || bytes[11] != 0xff) return std::nullopt;
    v4 = bytes + 12;
  }
  Endpoint4 ep;
  for (int i = 0; i < 4; ++i) ep.address[i] = v4[i];
  if (!parseNumber(s.substr(colon + 1), 16, ep.port)) return std::nullopt;
  return ep;
}

}  // namespace

std::optional<SocketRow> findSocketRow(std::string_view table, const Endpoint4& local,
                                       const Endpoint4& remote) {
  while (!table.empty()) {
    std::size_t nl = table.find('\n');
    std::string_view line = table.substr(0, nl);
    table = nl == std::string_view::npos ? std::string_view{} : table.substr(nl + 1);
    // sl, local, remote, state, tx:rx queues, timer, retransmits, uid, timeout, inode, ...
    std::string_view f[10];
    for (auto& x : f) x = nextField(line);
    auto l = parseEndpoint(f[1]);
    if (!l || *l != local) continue;
    auto r = parseEndpoint(f[2]);
    if (!r || *r != remote) continue;
    SocketRow row;
    if (!parseNumber(f[3], 16, row.state) || !parseNumber(f[7], 10, row.uid) ||
        !parseNumber(f[9], 10, row.inode))
      continue;
    return row;
  }
  return std::nullopt;
}

PeerVerdict verdictFor(const SocketRow& row, unsigned ownUid) {
  if (row.inode == 0 || row.state == kTcpTimeWait || row.state == kTcpClose)
    return {PeerOwner::Gone, {}};
  return {row.uid == ownUid ? PeerOwner::ThisUser : PeerOwner::OtherUser, {}};
}

}  // namespace pemra::platform
