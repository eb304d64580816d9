#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "app/startup.h"
#include "net/http_server.h"
#include "setup/raw_http.h"
#include "setup/setup_server.h"
#include "support/test_app.h"

namespace pemra::test {
namespace {

// n consecutive ports that are free now, each held by a listener of the test.
std::vector<std::unique_ptr<HttpServer>> holdConsecutive(int n, int& first) {
  std::mt19937 rng(std::random_device{}());
  for (int attempt = 0; attempt < 200; ++attempt) {
    // Below the system's range of ephemeral ports, which other tests get by chance.
    first = std::uniform_int_distribution<int>(20000, 32000)(rng);
    std::vector<std::unique_ptr<HttpServer>> held;
    for (int p = first; p < first + n; ++p) {
      auto s = HttpServer::listen(p);
      if (!s) break;
      held.push_back(std::move(*s));
    }
    if (static_cast<int>(held.size()) == n) return held;
  }
  ADD_FAILURE() << "no run of free ports";
  return {};
}

TEST(SetupPorts, SearchTakesTheFirstFreePortOfTheRange) {
  TestApp t;
  int first = 0;
  auto held = holdConsecutive(3, first);
  ASSERT_EQ(held.size(), 3u);
  held.pop_back();  // the last one is free again
  t.app.setup.portFirst = first;
  t.app.setup.portLast = first + 2;
  EXPECT_EQ(startSetupServer(t.app), first + 2);
  EXPECT_NE(t.log().find("设置页监听 127.0.0.1:" + std::to_string(first + 2)), std::string::npos);
  // Started once: later calls return the same port and bind nothing.
  EXPECT_EQ(startSetupServer(t.app), first + 2);
}

TEST(SetupPorts, AllTakenGivesZeroAndALaterOpenSearchesAgain) {
  TestApp t;
  int first = 0;
  auto held = holdConsecutive(2, first);
  ASSERT_EQ(held.size(), 2u);
  t.app.setup.portFirst = first;
  t.app.setup.portLast = first + 1;
  EXPECT_EQ(startSetupServer(t.app), 0);
  EXPECT_NE(t.log().find("找不到可用端口起设置页"), std::string::npos);
  openSetupPage(t.app);
  EXPECT_TRUE(t.fake.processes->started().empty());  // no page to open
  held.erase(held.begin());
  openSetupPage(t.app);
  auto started = t.fake.processes->started();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].args.back(), "http://127.0.0.1:" + std::to_string(first) + "/");
}

// A listener that answers every request with one fixed status.
class StatusServer {
 public:
  StatusServer(int port, int status) {
    auto s = HttpServer::listen(port);
    if (!s) return;
    server_ = std::move(*s);
    server_->serve({[status](const HttpRequest&) {
                      return HttpReply{status, "text/plain", {}, "ok"};
                    },
                    {}},
                   {}, {});
  }
  bool ok() const { return server_ != nullptr; }

 private:
  std::unique_ptr<HttpServer> server_;
};

TEST(SetupPorts, FindRunningPortSkipsAnswersOtherThan200) {
  TestApp t;
  int first = 0;
  auto held = holdConsecutive(3, first);
  ASSERT_EQ(held.size(), 3u);
  held.clear();
  StatusServer teapot(first, 500), page(first + 1, 200), later(first + 2, 200);
  ASSERT_TRUE(teapot.ok() && page.ok() && later.ok());
  t.app.setup.portFirst = first;
  t.app.setup.portLast = first + 2;
  EXPECT_EQ(findRunningPort(t.app), first + 1);
  t.app.setup.portFirst = first;
  t.app.setup.portLast = first;
  EXPECT_EQ(findRunningPort(t.app), 0);
}

// A shared machine: another user's Pemra holds the first port of the range
// and closes this user's connections unanswered; this user's second start
// passes over it to this user's own running instance, for the page and for
// the quit request alike.
TEST(SetupPorts, SecondStartPassesOverAnotherUsersServerToItsOwn) {
  int first = 0;
  auto held = holdConsecutive(2, first);
  ASSERT_EQ(held.size(), 2u);
  held.clear();
  TestApp otherUser;
  otherUser.fake.peers->answerAlways(platform::PeerOwner::OtherUser);
  otherUser.app.setup.portFirst = otherUser.app.setup.portLast = first;
  ASSERT_EQ(startSetupServer(otherUser.app), first);
  TestApp running;
  running.app.setup.portFirst = running.app.setup.portLast = first + 1;
  ASSERT_EQ(startSetupServer(running.app), first + 1);
  const std::string name = "test-setup-own-user";
  fake::FakeInstanceLock lock;
  ASSERT_EQ(lock.tryCreate(name), platform::LockTry::Created);

  for (const char* quit : {"", "--quit"}) {
    TestApp second(false);
    second.app.instanceLockName = name;
    second.app.setup.portFirst = first;
    second.app.setup.portLast = first + 1;
    std::vector<std::string> args{"pemra"};
    if (*quit) args.push_back(quit);
    runMain(second.app, args);
    EXPECT_NE(second.log().find("已有实例在运行，控制页端口=" + std::to_string(first + 1)),
              std::string::npos)
        << second.log();
    if (!*quit) {
      auto started = second.fake.processes->started();
      ASSERT_EQ(started.size(), 1u);
      EXPECT_EQ(started[0].args.back(), "http://127.0.0.1:" + std::to_string(first + 1) + "/");
    }
  }
  running.fake.clock->advance(std::chrono::milliseconds(300));  // the delayed quit
  for (int i = 0; i < 2000 && running.fake.tray->quitRequests == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(running.fake.tray->quitRequests, 1);
  otherUser.fake.clock->advance(std::chrono::milliseconds(300));
  EXPECT_EQ(otherUser.fake.tray->quitRequests, 0);
  EXPECT_FALSE(otherUser.fake.peers->asked().empty());  // it was reached, and said no
}

// Two instances over the fake back end: the second one's search range is the
// first one's port, and the lock is taken under a name of the test's own.
class SecondInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    running.app.instanceLockName = second.app.instanceLockName = lockName();
    ASSERT_EQ(lock.tryCreate(lockName()), platform::LockTry::Created);
    port = startSetupServer(running.app);
    ASSERT_GT(port, 0);
    second.app.setup.portFirst = second.app.setup.portLast = port;
  }
  static std::string lockName() {
    return std::string("test-setup-") +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  TestApp running;
  TestApp second{/*openLog=*/false};
  fake::FakeInstanceLock lock;
  int port = 0;
};

TEST_F(SecondInstance, OpensTheRunningInstancesPage) {
  runMain(second.app, {"pemra"});
  auto started = second.fake.processes->started();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].args.back(), "http://127.0.0.1:" + std::to_string(port) + "/");
  EXPECT_NE(second.log().find("已有实例在运行，控制页端口=" + std::to_string(port)),
            std::string::npos);
  EXPECT_TRUE(second.fake.dialogs->shown().empty());
  EXPECT_EQ(running.fake.tray->quitRequests, 0);
}

TEST_F(SecondInstance, QuitRequestEndsTheRunningInstance) {
  auto before = second.fake.clock->now();
  runMain(second.app, {"pemra", "--quit"});
  // The lock wait, then the pause after the request.
  EXPECT_EQ(second.fake.clock->now() - before, kLockWait + std::chrono::milliseconds(500));
  running.fake.clock->advance(std::chrono::milliseconds(300));  // the running one's delayed quit
  for (int i = 0; i < 2000 && running.fake.tray->quitRequests == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(running.fake.tray->quitRequests, 1);
  EXPECT_TRUE(second.fake.processes->started().empty());
  EXPECT_TRUE(second.fake.dialogs->shown().empty());
}

TEST_F(SecondInstance, NoAnsweringServerShowsTheBoxOrEndsSilently) {
  second.app.setup.portFirst = second.app.setup.portLast = 0;
  runMain(second.app, {"pemra"});
  auto shown = second.fake.dialogs->shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, "Pemra");
  EXPECT_EQ(shown[0].text, "Pemra已经在运行了，看屏幕右下角托盘图标。");
  EXPECT_NE(second.log().find("已有实例在运行，控制页端口=0"), std::string::npos);

  TestApp third(false);
  third.app.instanceLockName = lockName();
  runMain(third.app, {"pemra", "/quit"});
  EXPECT_TRUE(third.fake.dialogs->shown().empty());
  EXPECT_EQ(running.fake.tray->quitRequests, 0);
}

}  // namespace
}  // namespace pemra::test
