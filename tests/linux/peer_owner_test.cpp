// The Linux owner check on real connections: the kernel's socket tables list
// this process's connection with its uid, and a connection that another real
// user (uid 65534, from a child that root switches) makes to the settings
// server is closed without a byte while this user's is answered.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/platform.h"
#include "platform/socket_table.h"
#include "setup/raw_http.h"
#include "setup/setup_server.h"
#include "support/other_user.h"
#include "support/test_app.h"

namespace pemra::test {
namespace {

std::string aliveRequest(int port) {
  return "GET /__alive HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nConnection: close\r\n\r\n";
}

// A TestApp whose settings server checks its peers with the real back end.
struct NativeServer {
  NativeServer() {
    t.fake.platform.peerCheck = std::move(native->peerCheck);
    port = startSetupServer(t.app);
  }
  TestApp t;
  std::unique_ptr<platform::Platform> native = platform::makeNativePlatform();
  int port = 0;
};

TEST(KernelSocketTable, ListsThisProcesssConnectionWithItsUid) {
  NativeServer s;
  ASSERT_GT(s.port, 0);
  RawConn conn(s.port);
  ASSERT_TRUE(conn.connected());
  std::ifstream in("/proc/net/tcp");
  ASSERT_TRUE(in) << "no /proc/net/tcp";
  std::string table{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  platform::Endpoint4 client{{127, 0, 0, 1}, static_cast<std::uint16_t>(conn.localPort())};
  platform::Endpoint4 server{{127, 0, 0, 1}, static_cast<std::uint16_t>(s.port)};
  auto row = platform::findSocketRow(table, client, server);
  ASSERT_TRUE(row.has_value()) << table;
  EXPECT_EQ(row->uid, ::geteuid());
  EXPECT_NE(row->inode, 0u);
  EXPECT_EQ(platform::verdictFor(*row, ::geteuid()).owner, platform::PeerOwner::ThisUser);
}

struct ChildSaw {
  long bytes = 0;
  int closed = 0;  // 1: end of stream or reset; 0: still open when the child gave up
  int err = 0;
};

TEST(OtherUserPeer, AnotherUsersConnectionIsClosedUnansweredAndThisUsersAnswered) {
  if (std::string why = whyNoOtherUser(); !why.empty()) GTEST_SKIP() << why;
  NativeServer s;
  ASSERT_GT(s.port, 0);
  std::string request = aliveRequest(s.port);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(s.port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

  // The child: only system calls, all prepared above.
  int pid = forkAsOtherUser([&] {
    ChildSaw saw;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      saw.err = errno;
    } else {
      timeval tv{10, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      ssize_t w = ::write(fd, request.data(), request.size());
      (void)w;
      char buf[4096];
      for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
          saw.bytes += n;
          continue;
        }
        saw.closed = n == 0 || errno == ECONNRESET;
        break;
      }
    }
    ssize_t w = ::write(fds[1], &saw, sizeof saw);
    return w == static_cast<ssize_t>(sizeof saw) ? 0 : 1;
  });
  ASSERT_GT(pid, 0);
  ::close(fds[1]);
  ChildSaw saw;
  ssize_t got = ::read(fds[0], &saw, sizeof saw);
  ::close(fds[0]);
  EXPECT_EQ(waitForChild(pid), 0);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof saw));
  EXPECT_EQ(saw.err, 0) << std::strerror(saw.err);
  EXPECT_EQ(saw.bytes, 0);
  EXPECT_EQ(saw.closed, 1);
  EXPECT_NE(s.t.log().find("设置页拒绝了另一个用户的连接"), std::string::npos) << s.t.log();

  auto r = rawExchange(s.port, request);
  ASSERT_TRUE(r.has_value()) << s.t.log();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "ok");
}

}  // namespace
}  // namespace pemra::test
