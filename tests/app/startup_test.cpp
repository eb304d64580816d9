#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/startup.h"
#include "platform/fake/fake_platform.h"
#include "support/test_app.h"

namespace pemra {
namespace {

using test::TestApp;

TEST(Startup, QuitRequestIsExactlyDashDashQuitOrSlashQuit) {
  struct Case {
    std::vector<std::string> args;
    bool quit;
  } cases[] = {
      {{"pemra", "--quit"}, true},  {{"pemra", "x", "/quit"}, true}, {{"pemra"}, false},
      {{"--quit"}, false},  // the program name is not an argument
      {{"pemra", "--Quit"}, false}, {{"pemra", "-quit"}, false},     {{"pemra", "--quit "}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(hasQuitRequest(c.args), c.quit) << c.args.back();
}

TEST(Startup, DemoModeOnlyForTheSingleCharacterOne) {
  fake::FakeSystem sys;
  for (auto [value, on] : std::vector<std::pair<std::string, bool>>{
           {"1", true}, {"", false}, {"1 ", false}, {"true", false}, {"2", false}}) {
    sys.setEnv("RAVO_TRAY_DEMO", value);
    EXPECT_EQ(demoMode(sys), on) << value;
  }
}

TEST(Startup, FirstInstanceLoadsConfigRunsTheTrayAndReleasesTheLock) {
  TestApp t(/*openLog=*/false);
  t.fake.tray->endAtOnce = true;
  runMain(t.app, {"pemra"});
  std::string log = t.log();
  EXPECT_NE(log.find("==== 启动 v2.0.16 (2026-11-28) ===="), std::string::npos);
  EXPECT_NE(log.find("配置：" + t.configFile() + "，令牌=false"), std::string::npos);
  auto exitLine = log.find("托盘循环结束"), mainLine = log.find("主函数退出");
  ASSERT_NE(exitLine, std::string::npos);
  ASSERT_NE(mainLine, std::string::npos);
  EXPECT_LT(exitLine, mainLine);
  // Released: another instance can take the name now.
  fake::FakeInstanceLock other;
  EXPECT_EQ(other.tryCreate(t.app.instanceLockName), platform::LockTry::Created);
}

TEST(Startup, SecondInstanceWaitsEightSecondsThenShowsTheBox) {
  TestApp t(/*openLog=*/false);
  t.app.instanceLockName = "test-second-instance";
  fake::FakeInstanceLock running;
  ASSERT_EQ(running.tryCreate(t.app.instanceLockName), platform::LockTry::Created);
  auto start = t.fake.clock->now();
  runMain(t.app, {"pemra"});
  EXPECT_EQ(t.fake.clock->now() - start, std::chrono::milliseconds(8000));
  EXPECT_EQ(t.fake.lock->attempts, 21);  // at once, then every 400 ms up to the deadline
  auto shown = t.fake.dialogs->shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, "Pemra");
  EXPECT_EQ(shown[0].text, "Pemra已经在运行了，看屏幕右下角托盘图标。");
  std::string log = t.log();
  EXPECT_NE(log.find("已有实例在运行，控制页端口=0"), std::string::npos);
  EXPECT_EQ(log.find("配置："), std::string::npos);  // the configuration is not loaded
}

TEST(Startup, SecondInstanceWithQuitRequestEndsSilently) {
  TestApp t(/*openLog=*/false);
  t.app.instanceLockName = "test-second-quit";
  fake::FakeInstanceLock running;
  ASSERT_EQ(running.tryCreate(t.app.instanceLockName), platform::LockTry::Created);
  runMain(t.app, {"pemra", "--quit"});
  EXPECT_TRUE(t.fake.dialogs->shown().empty());
  EXPECT_FALSE(t.fake.tray->running);
}

TEST(Startup, LockReleasedDuringTheWaitMakesThisTheFirstInstance) {
  TestApp t(/*openLog=*/false);
  t.app.instanceLockName = "test-released-later";
  t.fake.tray->endAtOnce = true;
  auto running = std::make_unique<fake::FakeInstanceLock>();
  ASSERT_EQ(running->tryCreate(t.app.instanceLockName), platform::LockTry::Created);
  // The running instance lets go after the third attempt.
  std::thread releaser([&] {
    while (t.fake.lock->attempts < 3) std::this_thread::yield();
    running.reset();
  });
  // Time moves only while this test says so, until the sequence has ended.
  t.fake.clock->autoAdvance = false;
  std::atomic<bool> done{false};
  std::thread ticker([&] {
    while (!done) {
      t.fake.clock->advance(std::chrono::milliseconds(100));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  runMain(t.app, {"pemra"});
  done = true;
  releaser.join();
  ticker.join();
  EXPECT_NE(t.log().find("主函数退出"), std::string::npos);
  EXPECT_TRUE(t.fake.dialogs->shown().empty());
}

TEST(Startup, LockFailureOtherThanAlreadyExistsIsNotASecondInstance) {
  TestApp t(/*openLog=*/false);
  t.fake.tray->endAtOnce = true;
  t.fake.lock->failNext = true;
  runMain(t.app, {"pemra"});
  EXPECT_NE(t.log().find("主函数退出"), std::string::npos);
}

TEST(Startup, CrashIsLoggedAndShownAndMainReturns) {
  TestApp t(/*openLog=*/false);
  // A tray that throws stands for a crash anywhere in the sequence.
  struct ThrowingTray : fake::FakeTray {
    void run(std::function<void()>, std::function<void()>) override {
      throw std::runtime_error("tray failed");
    }
    void quit() override {}
  };
  t.fake.platform.tray = std::make_unique<ThrowingTray>();
  runMain(t.app, {"pemra"});
  EXPECT_NE(t.log().find("崩溃: tray failed"), std::string::npos);
  auto shown = t.fake.dialogs->shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, "Pemra");
  ASSERT_TRUE(shown[0].text);
  EXPECT_TRUE(shown[0].text->starts_with("程序出错：tray failed\n日志："));
  EXPECT_TRUE(shown[0].text->ends_with("app.log"));
}

TEST(Startup, UIScaleIsStoredAndLoggedWithCardAndBadge) {
  TestApp t;
  t.fake.screen->setDpi(120);
  applyUIScale(t.app);
  EXPECT_EQ(t.app.ui.uiScale, 1.25);
  EXPECT_EQ(t.app.ui.cardW, 450);
  EXPECT_NE(t.log().find("UI 缩放 1.25x（卡片 450px，图标 75px）"), std::string::npos) << t.log();
}

TEST(Startup, AutostartHooksRegisterTheRunningProgram) {
  TestApp t;
  t.fake.system->selfPathValue = "C:\\Users\\王 晓明\\Pemra\\pemra.exe";
  wireAutostartHooks(t.app);
  EXPECT_FALSE(t.app.hooks.autostartEnabled());
  t.app.hooks.setAutostart(true);
  EXPECT_TRUE(t.app.hooks.autostartEnabled());
  t.app.hooks.setAutostart(false);
  EXPECT_FALSE(t.app.hooks.autostartEnabled());
  EXPECT_EQ(t.fake.autostart->changes(),
            (std::vector<std::string>{"on:C:\\Users\\王 晓明\\Pemra\\pemra.exe", "off"}));
}

}  // namespace
}  // namespace pemra
