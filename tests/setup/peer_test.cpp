// The settings server serves only the user who runs it: the peer check
// decides on each connection before a byte of it is read, and every answer
// but "this user" closes the connection without one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "net/http_server.h"
#include "setup/raw_http.h"
#include "setup/setup_server.h"
#include "support/eventually.h"
#include "support/test_app.h"

namespace pemra::test {
namespace {

using namespace std::chrono_literals;
using platform::PeerOwner;

std::string aliveRequest(int port) {
  return "GET /__alive HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nConnection: close\r\n\r\n";
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(PeerGate, ConnectionsOfAnyoneButThisUserAreClosedWithoutAByte) {
  struct Case {
    const char* what;
    PeerOwner owner;
    std::string detail;
    std::string logLine;  // written once however many connections come
    int looksEach;        // how often the check is asked per connection
  };
  const Case cases[] = {
      {"another user", PeerOwner::OtherUser, "", "设置页拒绝了另一个用户的连接", 1},
      {"a failed lookup", PeerOwner::Failed, "netlink: Permission denied",
       "设置页无法确认连接来自本用户，已拒绝: netlink: Permission denied", 1},
      {"a connection the tables never list", PeerOwner::NotFound, "",
       "设置页无法确认连接来自本用户，已拒绝: 系统的连接表里没有这个连接", kPeerLooks},
      {"a client that has closed already", PeerOwner::Gone, "", "", 1},
  };
  for (const Case& c : cases) {
    TestApp t;
    t.fake.peers->answerAlways(c.owner, c.detail);
    int port = startSetupServer(t.app);
    ASSERT_GT(port, 0);
    for (int i = 0; i < 3; ++i) {
      RawConn conn(port);
      ASSERT_TRUE(conn.connected());
      conn.send(aliveRequest(port));
      EXPECT_EQ(conn.readUntilClosed(10s), "") << c.what;
      EXPECT_TRUE(conn.closedWithin(0ms)) << c.what;
    }
    EXPECT_EQ(t.fake.peers->asked().size(), static_cast<std::size_t>(3 * c.looksEach)) << c.what;
    if (!c.logLine.empty()) {
      EXPECT_EQ(occurrences(t.log(), c.logLine), 1u) << c.what;
    }
    EXPECT_EQ(occurrences(t.log(), "设置页拒绝"), c.owner == PeerOwner::OtherUser ? 1u : 0u);
    EXPECT_EQ(occurrences(t.log(), "设置页无法确认"),
              c.owner == PeerOwner::Failed || c.owner == PeerOwner::NotFound ? 1u : 0u);
    // The server goes on: this user's next connection is answered.
    t.fake.peers->answerAlways(PeerOwner::ThisUser);
    auto r = rawExchange(port, aliveRequest(port));
    ASSERT_TRUE(r.has_value()) << c.what;
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "ok");
  }
}

TEST(PeerGate, AsksAboutTheConnectionAsTheServerSeesIt) {
  TestApp t;
  int port = startSetupServer(t.app);
  ASSERT_GT(port, 0);
  RawConn conn(port);
  ASSERT_TRUE(conn.send(aliveRequest(port)));
  auto r = conn.readReply(10s);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 200);
  auto asked = t.fake.peers->asked();
  ASSERT_EQ(asked.size(), 1u);
  platform::LoopbackPeer want{{{127, 0, 0, 1}, static_cast<std::uint16_t>(port)},
                              {{127, 0, 0, 1}, static_cast<std::uint16_t>(conn.localPort())}};
  EXPECT_EQ(asked[0], want);
}

TEST(PeerGate, AConnectionListedAMomentLateIsAnswered) {
  TestApp t;
  std::atomic<int> looks{0};
  t.fake.peers->answerWith([&looks](const platform::LoopbackPeer&) {
    return platform::PeerVerdict{++looks < 3 ? PeerOwner::NotFound : PeerOwner::ThisUser, {}};
  });
  int port = startSetupServer(t.app);
  ASSERT_GT(port, 0);
  auto r = rawExchange(port, aliveRequest(port));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->body, "ok");
  EXPECT_EQ(looks.load(), 3);
  EXPECT_EQ(t.log().find("设置页无法确认"), std::string::npos);
}

#ifdef __linux__
std::size_t threadCount() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// The check has a thread only while connections wait for it: an idle server
// holds its serving thread alone, before the first connection and after each.
TEST(PeerGate, TheCheckHoldsNoThreadWhileNoConnectionWaits) {
  TestApp t;
  // A sanitizer starts a helper thread of its own with the first thread:
  // that happens here, before the count.
  std::thread([] {}).join();
  const std::size_t before = threadCount();
  int port = startSetupServer(t.app);
  ASSERT_GT(port, 0);
  EXPECT_TRUE(eventually([&] { return threadCount() <= before + 1; })) << threadCount();
  for (int i = 0; i < 2; ++i) {
    auto r = rawExchange(port, aliveRequest(port));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->body, "ok");
    EXPECT_TRUE(eventually([&] { return threadCount() <= before + 1; })) << threadCount();
  }
  EXPECT_EQ(t.fake.peers->asked().size(), 2u);
}
#endif

// The back end of this build on a real loopback connection from this very
// process: the owner check finds the connection and knows it as this user's,
// and finds no connection where there is none; the server built on it answers.
TEST(PeerGate, NativeCheckKnowsAConnectionOfThisUser) {
  TestApp t;
  auto native = platform::makeNativePlatform();
  platform::PeerCheck& check = *native->peerCheck;
  t.fake.platform.peerCheck = std::move(native->peerCheck);
  int port = startSetupServer(t.app);
  ASSERT_GT(port, 0);
  RawConn conn(port);
  ASSERT_TRUE(conn.connected());
  platform::Endpoint4 server{{127, 0, 0, 1}, static_cast<std::uint16_t>(port)};
  platform::Endpoint4 client{{127, 0, 0, 1}, static_cast<std::uint16_t>(conn.localPort())};
  platform::PeerVerdict mine = check.owner({server, client});
  EXPECT_EQ(mine.owner, PeerOwner::ThisUser) << mine.detail;
  // Port 1 is a privileged port that no client here connects from.
  platform::PeerVerdict none = check.owner({server, {{127, 0, 0, 1}, 1}});
  EXPECT_EQ(none.owner, PeerOwner::NotFound) << none.detail;

  ASSERT_TRUE(conn.send(aliveRequest(port)));
  auto r = conn.readReply(10s);
  ASSERT_TRUE(r.has_value()) << t.log();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(t.log().find("设置页无法确认"), std::string::npos) << t.log();
  EXPECT_EQ(t.log().find("设置页拒绝"), std::string::npos) << t.log();
}

}  // namespace
}  // namespace pemra::test
