// Two real processes of the built program (under Wine for the Windows
// build): a second start opens the running one's settings page, a start with
// "--quit" ends it. The second start waits out the 8-second lock wait first,
// so these tests take real seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "context/app.h"
#include "net/http_probe.h"
#include "platform/file.h"
#include "platform/platform.h"
#include "setup/setup_server.h"
#include "support/env.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "util/paths.h"

namespace pemra {
namespace {

using namespace std::chrono_literals;

class TwoProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    // The real program's lock is this user's and its ports are machine-wide:
    // wait for another run of it (a demo, another test) to end, or skip.
    auto end = std::chrono::steady_clock::now() + 60s;
    while (!machineFree()) {
      if (std::chrono::steady_clock::now() > end)
        GTEST_SKIP() << "another instance runs on this machine";
      std::this_thread::sleep_for(200ms);
    }
    folder = platform::joinPath(dir.path(), "RavoApprovalTray");
    // A token, so the first instance checks the portal instead of opening the page.
    test::writeFile(platform::joinPath(folder, "config.json"), R"({"token":"tok-process"})");
    saved = {{"APPDATA", os->system->env("APPDATA")},
             {"HOME", os->system->env("HOME")},
             {"PATH", os->system->env("PATH")},
             {"BROWSER", os->system->env("BROWSER")}};
    // The children inherit these: their own config folder, and a link
    // handler that writes the link down instead of starting a browser.
    test::setEnv("APPDATA", dir.path());
    test::setEnv("HOME", dir.path());
    test::setEnv("BROWSER", "true");
    if (!test::windowsBuild()) {
      std::string bin = platform::joinPath(dir.path(), "bin");
      test::writeFile(
          platform::joinPath(bin, "xdg-open"),
          "#!/bin/sh\necho \"$@\" >> '" + platform::joinPath(dir.path(), "opened") + "'\n");
      std::filesystem::permissions(fsPath(platform::joinPath(bin, "xdg-open")),
                                   std::filesystem::perms::owner_all);
      test::setEnv("PATH", bin + ":" + saved["PATH"]);
    }
  }
  void TearDown() override {
    if (first) {
      // Whatever happened, the first instance goes.
      if (port > 0) postQuitRequest(port);
      first->wait();
    }
    for (auto& [k, v] : saved) test::setEnv(k, v);
  }

  bool machineFree() {
    auto r = os->instanceLock->tryCreate(userLockName(*os->system));
    os->instanceLock->release();
    if (r != platform::LockTry::Created) return false;
    for (int p = kSetupPortFirst; p <= kSetupPortLast; ++p)
      if (probeLoopback(p, {"GET", "/__alive", "", ""}, 1200ms).value_or(0) == 200) return false;
    return true;
  }

  std::unique_ptr<platform::Process> start(std::vector<std::string> args) {
    auto p = os->processes->start({test::testPath("PEMRA_PROGRAM"), std::move(args), "", true});
    EXPECT_TRUE(p) << (p ? "" : p.error());
    return p ? std::move(*p) : nullptr;
  }

  std::string log() const { return test::readFile(platform::joinPath(folder, "app.log")); }

  // Waits (bounded) until the log holds text.
  bool logShows(const std::string& text, std::chrono::seconds limit = 60s) const {
    auto end = std::chrono::steady_clock::now() + limit;
    while (log().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }

  // Starts the first instance and returns its settings server's port.
  int startFirst() {
    first = start({});
    if (!first || !logShows("设置页监听 127.0.0.1:")) return 0;
    std::string l = log();
    auto at = l.find("设置页监听 127.0.0.1:") + std::string("设置页监听 127.0.0.1:").size();
    port = std::stoi(l.substr(at));
    return port;
  }

  std::unique_ptr<platform::Platform> os = platform::makeNativePlatform();
  test::TempDir dir;
  std::string folder;
  std::map<std::string, std::string> saved;
  std::unique_ptr<platform::Process> first;
  int port = 0;
};

// One case for both, so that no two first instances of this test run at once
// (the lock's name is the real program's for this user).
TEST_F(TwoProcesses, SecondStartOpensThePageAndQuitEndsTheFirst) {
  startFirst();
  ASSERT_GE(port, 17865) << log();
  ASSERT_LE(port, 17885);
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  std::string portLine = "已有实例在运行，控制页端口=" + std::to_string(port);

  auto second = start({});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->wait(), 0);
  std::string l = log();
  EXPECT_NE(l.find(portLine), std::string::npos) << l;
  EXPECT_NE(l.find("打开链接: " + url), std::string::npos) << l;
  if (!test::windowsBuild())
    EXPECT_EQ(test::readFile(platform::joinPath(dir.path(), "opened")), url + "\n");
  EXPECT_EQ(l.find("收到退出请求"), std::string::npos);  // the first one runs on

  auto third = start({"--quit"});
  ASSERT_TRUE(third);
  EXPECT_EQ(third->wait(), 0);
  EXPECT_EQ(first->wait(), 0);
  first.reset();
  l = log();
  EXPECT_NE(l.find(portLine, l.find(portLine) + 1), std::string::npos)
      << l;  // the third one found it too
  EXPECT_NE(l.find("收到退出请求，退出"), std::string::npos) << l;
  // The tray's loop ends, or else the forced exit ends the process (also with code 0).
  EXPECT_TRUE(l.find("主函数退出") != std::string::npos ||
              l.find("托盘未正常退出，强制结束进程") != std::string::npos)
      << l;
  if (!test::windowsBuild())
    EXPECT_EQ(test::readFile(platform::joinPath(dir.path(), "opened")), url + "\n");
}

}  // namespace
}  // namespace pemra
