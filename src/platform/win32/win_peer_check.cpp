// The owner of a loopback connection's other end: the owning process from the
// system's TCP table (GetExtendedTcpTable), then that process's token user,
// compared with this process's. Under Wine, whose tables name no owning
// process, the Unix kernel's socket table gives the owner instead.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/win32/win_parts.h"
// After windows.h, which they need.
#include <iphlpapi.h>
#include <sddl.h>

#include <cstring>
#include <optional>
#include <vector>

#include "platform/socket_table.h"
#include "platform/win32/win_peer.h"
#include "util/unique_handle.h"

namespace pemra::win32 {
namespace {

using platform::PeerOwner;
using platform::PeerVerdict;

inline void closeHandle(HANDLE h) { CloseHandle(h); }
using Handle = UniqueHandle<HANDLE, closeHandle>;

// A token's TOKEN_USER or TOKEN_OWNER record, or the error code. Both begin
// with the SID's address.
std::expected<std::vector<BYTE>, DWORD> tokenSid(HANDLE token, TOKEN_INFORMATION_CLASS what) {
  DWORD size = 0;
  GetTokenInformation(token, what, nullptr, 0, &size);
  if (size == 0) return std::unexpected(GetLastError());
  std::vector<BYTE> buf(size);
  if (!GetTokenInformation(token, what, buf.data(), size, &size))
    return std::unexpected(GetLastError());
  return buf;
}

PSID sidOf(std::vector<BYTE>& record) { return *reinterpret_cast<PSID*>(record.data()); }

std::expected<std::vector<BYTE>, DWORD> ownTokenSid(TOKEN_INFORMATION_CLASS what) {
  HANDLE t = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &t))
    return std::unexpected(GetLastError());
  Handle token(t);
  return tokenSid(token.get(), what);
}

// This process's user, looked up once.
const std::expected<std::vector<BYTE>, DWORD>& ownUser() {
  static const auto user = ownTokenSid(TokenUser);
  return user;
}

// Windows numbers the TCP states from 1 (closed); 11 is TIME_WAIT.
constexpr DWORD kWinTimeWait = MIB_TCP_STATE_TIME_WAIT;

struct TableRow {
  DWORD state = 0;
  DWORD pid = 0;
};

std::expected<std::vector<char>, std::string> tcpTable(ULONG family) {
  std::vector<char> buf;
  DWORD size = 0;
  // The table may grow between the size query and the copy: a few rounds.
  for (int round = 0; round < 5; ++round) {
    DWORD r = GetExtendedTcpTable(buf.empty() ? nullptr : buf.data(), &size, FALSE, family,
                                  TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
    if (r == NO_ERROR) return buf;
    if (r != ERROR_INSUFFICIENT_BUFFER) return std::unexpected(errorText(r));
    buf.assign(size + 4096, 0);
    size = static_cast<DWORD>(buf.size());
  }
  return std::unexpected(std::string("GetExtendedTcpTable: the table keeps growing"));
}

bool same(const platform::Endpoint4& ep, DWORD addr, DWORD port) {
  return std::memcmp(ep.address.data(), &addr, 4) == 0 &&
         ntohs(static_cast<u_short>(port)) == ep.port;
}

bool same6(const platform::Endpoint4& ep, const UCHAR (&addr)[16], DWORD port) {
  static constexpr UCHAR mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(addr, mapped, 12) == 0 && std::memcmp(addr + 12, ep.address.data(), 4) == 0 &&
         ntohs(static_cast<u_short>(port)) == ep.port;
}

// The row of the socket whose own end is local and other end remote: the IPv4
// table first, then IPv4-mapped rows of the IPv6 one.
std::expected<std::optional<TableRow>, std::string> findRow(const platform::Endpoint4& local,
                                                            const platform::Endpoint4& remote) {
  auto v4 = tcpTable(AF_INET);
  if (!v4) return std::unexpected(v4.error());
  auto* t4 = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(v4->data());
  for (DWORD i = 0; i < t4->dwNumEntries; ++i) {
    const auto& r = t4->table[i];
    if (same(local, r.dwLocalAddr, r.dwLocalPort) && same(remote, r.dwRemoteAddr, r.dwRemotePort))
      return TableRow{r.dwState, r.dwOwningPid};
  }
  auto v6 = tcpTable(AF_INET6);
  if (!v6) return std::optional<TableRow>{};  // a system without IPv6 has no such rows
  auto* t6 = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(v6->data());
  for (DWORD i = 0; i < t6->dwNumEntries; ++i) {
    const auto& r = t6->table[i];
    if (same6(local, r.ucLocalAddr, r.dwLocalPort) && same6(remote, r.ucRemoteAddr, r.dwRemotePort))
      return TableRow{r.dwState, r.dwOwningPid};
  }
  return std::optional<TableRow>{};
}

std::optional<std::string> readUnixFile(const wchar_t* path) {
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  Handle f(h);
  std::string all;
  char buf[16384];
  DWORD n = 0;
  while (ReadFile(f.get(), buf, sizeof buf, &n, nullptr) && n > 0) all.append(buf, n);
  return all;
}

// Under Wine: both ends' rows in the Unix kernel's tables. This program's own
// (accepted) socket gives the Unix user it runs as.
PeerVerdict unixOwner(const platform::LoopbackPeer& peer) {
  std::optional<platform::SocketRow> mine, theirs;
  bool readAny = false;
  for (const wchar_t* path : {L"\\\\?\\unix\\proc\\net\\tcp", L"\\\\?\\unix\\proc\\net\\tcp6"}) {
    auto table = readUnixFile(path);
    if (!table) continue;
    readAny = true;
    if (!mine) mine = platform::findSocketRow(*table, peer.local, peer.remote);
    if (!theirs) theirs = platform::findSocketRow(*table, peer.remote, peer.local);
  }
  if (!readAny) return {PeerOwner::Failed, "Wine: /proc/net/tcp unreadable"};
  if (!mine || !theirs) return {PeerOwner::NotFound, {}};
  return platform::verdictFor(*theirs, mine->uid);
}

class TablePeerCheck : public platform::PeerCheck {
 public:
  PeerVerdict owner(const platform::LoopbackPeer& peer) override {
    auto row = findRow(peer.remote, peer.local);
    if (!row) return {PeerOwner::Failed, "GetExtendedTcpTable: " + row.error()};
    if (!*row) return {PeerOwner::NotFound, {}};
    const TableRow& r = **row;
    if (r.state == kWinTimeWait || r.state == MIB_TCP_STATE_CLOSED) return {PeerOwner::Gone, {}};
    if (r.pid == 0) {
      if (underWine()) return unixOwner(peer);
      return {PeerOwner::Failed, "GetExtendedTcpTable: the connection has no owning process"};
    }
    auto mine = processOfThisUser(r.pid);
    if (!mine) return {PeerOwner::Failed, mine.error()};
    return {*mine ? PeerOwner::ThisUser : PeerOwner::OtherUser, {}};
  }
};

}  // namespace

std::expected<std::string, std::string> currentUserSid() {
  auto user = ownUser();
  if (!user) return std::unexpected("OpenProcessToken: " + errorText(user.error()));
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sidOf(*user), &text))
    return std::unexpected("ConvertSidToStringSid: " + errorText(GetLastError()));
  std::string sid = narrow(text);
  LocalFree(text);
  return sid;
}

std::expected<bool, std::string> processOfThisUser(DWORD pid) {
  if (pid == GetCurrentProcessId()) return true;
  auto own = ownUser();
  if (!own) return std::unexpected("OpenProcessToken: " + errorText(own.error()));
  Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) {
    DWORD e = GetLastError();
    if (e == ERROR_ACCESS_DENIED) return false;
    return std::unexpected("OpenProcess " + std::to_string(pid) + ": " + errorText(e));
  }
  HANDLE t = nullptr;
  if (!OpenProcessToken(process.get(), TOKEN_QUERY, &t)) {
    DWORD e = GetLastError();
    if (e == ERROR_ACCESS_DENIED) return false;
    return std::unexpected("OpenProcessToken " + std::to_string(pid) + ": " + errorText(e));
  }
  Handle token(t);
  auto user = tokenSid(token.get(), TokenUser);
  if (!user) return std::unexpected("GetTokenInformation: " + errorText(user.error()));
  return EqualSid(sidOf(*user), sidOf(*own)) != FALSE;
}

bool ownedByThisUser(PSID owner) {
  // The default owner too: objects that an administrator makes without UAC
  // may belong to the Administrators group rather than to the user.
  static const auto defaultOwner = ownTokenSid(TokenOwner);
  auto user = ownUser();
  auto byDefault = defaultOwner;
  return (user && EqualSid(owner, sidOf(*user))) ||
         (byDefault && EqualSid(owner, sidOf(*byDefault)));
}

bool underWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::unique_ptr<platform::PeerCheck> makePeerCheck() { return std::make_unique<TablePeerCheck>(); }

}  // namespace pemra::win32
