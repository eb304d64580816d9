// One-shot timers on the fake clock: they fire in the order of their
// deadlines, a cancelled one never runs, an action may make and drop timers,
// and the pending timers share one thread.
#include "platform/timer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/fake/fake_platform.h"
#include "support/eventually.h"

namespace pemra::test {
namespace {

using namespace std::chrono_literals;

struct Fired {
  std::mutex mu;
  std::vector<int> order;
  void add(int i) {
    std::lock_guard lk(mu);
    order.push_back(i);
  }
  std::vector<int> get() {
    std::lock_guard lk(mu);
    return order;
  }
};

TEST(OneShotTimer, FiresInDeadlineOrderAndNeverAfterCancel) {
  struct Case {
    const char* name;
    std::vector<int> afterMs;
    std::vector<int> cancelled;
    std::vector<int> order;
  } cases[] = {
      {"later deadlines last", {300, 100, 200}, {}, {1, 2, 0}},
      {"equal deadlines in the order made", {100, 100, 100}, {}, {0, 1, 2}},
      {"a cancelled one is skipped", {100, 200, 300}, {1}, {0, 2}},
      {"the first cancelled", {100, 200}, {0}, {1}},
      {"all cancelled", {100, 200}, {0, 1}, {}},
  };
  for (const auto& c : cases) {
    fake::FakeClock clock;
    clock.autoAdvance = false;
    Fired fired;
    std::vector<std::unique_ptr<OneShotTimer>> timers;
    for (int i = 0; i < static_cast<int>(c.afterMs.size()); ++i)
      timers.push_back(std::make_unique<OneShotTimer>(
          clock, std::chrono::milliseconds(c.afterMs[i]), [&fired, i] { fired.add(i); }));
    for (int i : c.cancelled) timers[i]->cancel();
    clock.advance(1h);
    EXPECT_TRUE(eventually([&] { return fired.get().size() >= c.order.size(); })) << c.name;
    std::this_thread::sleep_for(20ms);  // a cancelled one would have run by now
    EXPECT_EQ(fired.get(), c.order) << c.name;
    for (std::size_t i = 0; i < timers.size(); ++i) {
      bool wanted = std::find(c.cancelled.begin(), c.cancelled.end(), static_cast<int>(i)) ==
                    c.cancelled.end();
      EXPECT_EQ(timers[i]->fired(), wanted) << c.name << " #" << i;
    }
  }
}

TEST(OneShotTimer, AnActionMayDropItsOwnTimerAndArmANewOne) {
  fake::FakeClock clock;
  clock.autoAdvance = false;
  std::mutex mu;
  std::unique_ptr<OneShotTimer> slot;
  std::atomic<int> runs{0};
  std::function<void()> arm = [&] {
    std::lock_guard lk(mu);
    // Destroys the timer whose action this is, as a rearmed hide timer does.
    slot = std::make_unique<OneShotTimer>(clock, 100ms, [&] {
      if (++runs < 3) arm();
    });
  };
  arm();
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(eventually([&] {
      clock.advance(100ms);
      return runs.load() >= i;
    })) << i;
  }
  std::lock_guard lk(mu);
  slot.reset();
  EXPECT_EQ(runs.load(), 3);
}

TEST(OneShotTimer, DroppingATimerWaitsForItsRunningAction) {
  fake::FakeClock clock;
  clock.autoAdvance = false;
  std::atomic<bool> entered{false}, release{false}, done{false};
  auto timer = std::make_unique<OneShotTimer>(clock, 10ms, [&] {
    entered = true;
    while (!release) std::this_thread::sleep_for(1ms);
    done = true;
  });
  clock.advance(1s);
  ASSERT_TRUE(eventually([&] { return entered.load(); }));
  std::thread releaser([&] {
    std::this_thread::sleep_for(20ms);
    release = true;
  });
  timer.reset();
  EXPECT_TRUE(done.load());
  releaser.join();
}

#ifdef __linux__
std::size_t threadCount() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST(OneShotTimer, PendingTimersShareOneThreadAndNoneIsLeftWhenIdle) {
  // A sanitizer starts a helper thread of its own with the first thread:
  // that happens here, before the count.
  std::thread([] {}).join();
  const std::size_t before = threadCount();
  {
    fake::FakeClock clock;
    clock.autoAdvance = false;
    std::vector<std::unique_ptr<OneShotTimer>> timers;
    for (int i = 0; i < 8; ++i)
      timers.push_back(std::make_unique<OneShotTimer>(clock, std::chrono::hours(1 + i), [] {}));
    EXPECT_LE(threadCount(), before + 1);  // one each would be eight
  }
  EXPECT_TRUE(eventually([&] { return threadCount() <= before; })) << threadCount();
}
#endif

}  // namespace
}  // namespace pemra::test
