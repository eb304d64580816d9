#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "app/log.h"
#include "app/stop.h"
#include "context/quit.h"
#include "support/test_app.h"

namespace pemra {
namespace {

using test::TestApp;

std::size_t count(const std::string& hay, const std::string& needle) {
  std::size_t n = 0;
  for (auto p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

TEST(Tasks, SafeGoCatchesACrashAndLogsNameValueAndStack) {
  TestApp t;
  t.app.tasks.safeGo("refresh-boot", [] { throw std::runtime_error("portal exploded"); });
  t.app.tasks.safeGo("notice-boot", [] { throw 42; });
  t.app.tasks.joinAll();
  std::string log = t.log();
  EXPECT_NE(log.find("[panic] refresh-boot: portal exploded\nfake-frame-1\nfake-frame-2\n"),
            std::string::npos);
  EXPECT_NE(log.find("[panic] notice-boot: unknown exception\n"), std::string::npos);
}

TEST(Tasks, EndedTasksAreJoinedAtTheNextStart) {
  TestApp t;
  std::atomic<int> ended{0};
  for (int i = 0; i < 50; ++i) t.app.tasks.safeGo("click", [&] { ++ended; });
  // Ended counts the work; the thread marks itself ended just after.
  while (ended < 50) std::this_thread::yield();
  // Later clicks, one at a time: each start joins what has ended by then, so
  // soon only the newest one or two are held, never the fifty.
  for (int i = 0; i < 1000 && t.app.tasks.threadsHeld() > 2; ++i) {
    std::atomic<bool> ran{false};
    t.app.tasks.safeGo("click", [&ran] { ran = true; });
    while (!ran) std::this_thread::yield();
  }
  EXPECT_LE(t.app.tasks.threadsHeld(), 2u);
  t.app.tasks.joinAll();
  EXPECT_EQ(t.app.tasks.threadsHeld(), 0u);
}

TEST(Tasks, LoopSafeRestartsAfterEachCrashWithAPauseUntilStopped) {
  TestApp t;
  std::atomic<int> runs{0};
  t.app.tasks.loopSafe("poller", [&] {
    if (++runs == 5) markStopping();
    throw std::runtime_error("again");
  });
  t.app.tasks.joinAll();
  EXPECT_EQ(runs, 5);
  EXPECT_EQ(count(t.log(), "[panic] poller: again"), 5u);
  // A pause between runs, none after the run that saw the stop signal.
  EXPECT_EQ(t.fake.clock->sleeps, 4);
  EXPECT_EQ(t.fake.clock->now(), fake::FakeClock::defaultStart() + std::chrono::seconds(12));
}

TEST(Tasks, LoopSafeNeverRunsWhenStoppingAlready) {
  TestApp t;
  markStopping();
  std::atomic<int> runs{0};
  t.app.tasks.loopSafe("float", [&] { ++runs; });
  t.app.tasks.joinAll();
  EXPECT_EQ(runs, 0);
}

TEST(Quit, TwoCallsLogTwiceAndAskTheTrayOnce) {
  TestApp t;
  t.fake.clock->autoAdvance = false;
  quitApp(t.app);
  quitApp(t.app);
  EXPECT_TRUE(isStopping());
  EXPECT_EQ(t.fake.tray->quitRequests, 1);
  EXPECT_EQ(count(t.log(), "收到退出请求，退出"), 2u);
  EXPECT_EQ(count(t.log(), "托盘未正常退出"), 0u);
  EXPECT_TRUE(t.fake.system->exitCodes.empty());
}

TEST(Quit, ForcedExitFiresAfterOneAndAHalfSeconds) {
  TestApp t;
  t.fake.clock->autoAdvance = false;
  quitApp(t.app);
  t.fake.clock->advance(std::chrono::milliseconds(1499));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(count(t.log(), "托盘未正常退出，强制结束进程"), 0u);
  t.fake.clock->advance(std::chrono::milliseconds(1));
  for (int i = 0; i < 2000 && count(t.log(), "托盘未正常退出，强制结束进程") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(count(t.log(), "托盘未正常退出，强制结束进程"), 1u);
  std::lock_guard lk(t.fake.system->mu);
  EXPECT_EQ(t.fake.system->exitCodes, std::vector<int>{0});
}

TEST(MessageBox, TextWithNulIsPassedAsAbsent) {
  TestApp t;
  messageBox(t.app, "Pemra", "fine");
  messageBox(t.app, std::string("Pe\0mra", 6), "fine");
  messageBox(t.app, "Pemra", std::string("a\0b", 3));
  auto shown = t.fake.dialogs->shown();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].caption, "Pemra");
  EXPECT_EQ(shown[0].text, "fine");
  EXPECT_EQ(shown[1].caption, std::nullopt);
  EXPECT_EQ(shown[2].text, std::nullopt);
}

}  // namespace
}  // namespace pemra
