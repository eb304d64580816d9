// The fake back end's message loops end when their owner says so (a quit, or
// the FakeWindows going), never by watching the program's stop signal, so a
// test's teardown can end every window thread it started.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "app/stop.h"
#include "platform/fake/fake_windows.h"

namespace pemra::test {
namespace {

struct DestroySeen : platform::WindowEvents {
  void onDestroy() override { onThread = std::this_thread::get_id(); }
  std::atomic<std::thread::id> onThread{};
};

const platform::WindowSpec kSpec{"TestWindow", "Test", 0, 0, 10, 10, false};

TEST(FakeWindowLoop, EndsWhenItsOwnerQuitsOrGoes) {
  for (bool byDestroying : {false, true}) {
    auto windows = std::make_unique<fake::FakeWindows>();
    DestroySeen events;
    std::thread::id loopThread;
    std::thread t([&] {
      loopThread = std::this_thread::get_id();
      windows->create(kSpec, events);
      windows->runMessageLoop();
    });
    auto w = windows->waitForWindow("TestWindow");
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->deliver([](platform::WindowEvents&) {}));  // the loop runs
    if (byDestroying)
      windows.reset();
    else
      windows->quit();
    t.join();
    EXPECT_FALSE(w->exists());
    EXPECT_EQ(events.onThread.load(), loopThread) << byDestroying;
    EXPECT_FALSE(isStopping());
  }
}

TEST(FakeWindowLoop, WithoutAWindowItWaitsForTheQuit) {
  fake::FakeWindows windows;
  std::atomic<bool> returned{false};
  std::thread t([&] {
    windows.runMessageLoop();
    returned = true;
  });
  windows.quit();
  t.join();
  EXPECT_TRUE(returned.load());
}

TEST(FakeWindowLoop, AWindowMadeAfterTheQuitEndsAtOnce) {
  fake::FakeWindows windows;
  windows.quit();
  DestroySeen events;
  std::thread t([&] {
    auto w = windows.create(kSpec, events);
    windows.runMessageLoop();
    EXPECT_FALSE(w->exists());
  });
  t.join();
  EXPECT_NE(events.onThread.load(), std::thread::id{});
}

}  // namespace
}  // namespace pemra::test
