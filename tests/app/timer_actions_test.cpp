// The program's one-shot timers share one thread per clock, so an action that
// waits (for the panel's window, the tray, the disk) must not hold up the
// others: each case makes its timer's work wait until the end, and another
// timer on the same clock, due later, must still fire meanwhile.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "context/quit.h"
#include "platform/timer.h"
#include "reminder/refresh.h"
#include "setup/setup_routes.h"
#include "support/eventually.h"
#include "support/recording_views.h"
#include "support/test_app.h"

namespace pemra::test {
namespace {

using namespace std::chrono_literals;

// Work that waits inside a platform call until the test lets it go.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool entered = false, open = false;
  void pass() {
    std::unique_lock lk(mu);
    entered = true;
    cv.notify_all();
    cv.wait(lk, [this] { return open; });
  }
  bool reached() {
    std::lock_guard lk(mu);
    return entered;
  }
  void release() {
    {
      std::lock_guard lk(mu);
      open = true;
    }
    cv.notify_all();
  }
};

TEST(TimerActions, AWaitingActionHoldsUpNoOtherTimer) {
  struct Case {
    const char* name;
    // Makes the timer's work wait at gate, then arms the timer.
    std::function<void(TestApp&, RecordingPanel&, Gate&)> arm;
  } cases[] = {
      {"the auto-hide, while the panel's window is busy",
       [](TestApp& t, RecordingPanel& panel, Gate& gate) {
         panel.onCall = [&gate](const PanelCall& c) {
           if (c.what == "hide") gate.pass();
         };
         armHideTimer(t.app, 5);
       }},
      {"the settings page's delayed quit, while the tray is slow to quit",
       [](TestApp& t, RecordingPanel&, Gate& gate) {
         t.fake.tray->onQuit = [&gate] { gate.pass(); };
         HttpRequest req;
         req.method = "POST";
         req.path = req.target = "/quit";
         quitRoute(t.app, req);
       }},
      {"the forced exit, while the exit waits for the disk",
       [](TestApp& t, RecordingPanel&, Gate& gate) {
         t.fake.system->onExit = [&gate] { gate.pass(); };
         quitApp(t.app);
       }},
  };
  for (const auto& c : cases) {
    TestApp t;
    t.fake.clock->autoAdvance = false;
    auto owned = std::make_unique<RecordingPanel>();
    RecordingPanel& panel = *owned;
    t.app.panel = std::move(owned);
    Gate gate;
    c.arm(t, panel, gate);
    std::atomic<bool> later{false};
    OneShotTimer other(*t.fake.clock, 1h, [&] { later = true; });
    t.fake.clock->advance(2h);
    EXPECT_TRUE(eventually([&] { return gate.reached(); })) << c.name;
    EXPECT_TRUE(eventually([&] { return later.load(); })) << c.name;
    gate.release();
    t.app.tasks.joinAll();
  }
}

}  // namespace
}  // namespace pemra::test
