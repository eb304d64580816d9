// The global shortcut and the keys on X11, against the real server: a key that
// another client has grabbed on the root window is refused (BadAccess) and
// left alone, a free one is grabbed and reported, and a window that took the
// keyboard reports the navigation keys. Key presses come from xdotool (XTEST).
// Runs as test_linux_hotkey_desktop, on a virtual display of its own.
#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None) would break its headers.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/linux/x11_display.h"
#include "platform/platform.h"

namespace pemra::test {
namespace {

using namespace std::chrono_literals;

class Recorder : public platform::WindowEvents {
 public:
  void onHotkey() override { ++hotkeys; }
  void onKey(platform::Key k, bool shift) override {
    std::lock_guard lk(mu);
    keys.push_back({k, shift});
  }
  std::atomic<int> hotkeys{0};
  std::mutex mu;
  std::vector<std::pair<platform::Key, bool>> keys;
};

class LinuxHotkey : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* desktop = std::getenv("PEMRA_HOTKEY_DESKTOP");
    if (!desktop || std::string(desktop) != "1")
      GTEST_SKIP() << "runs as test_linux_hotkey_desktop, on a virtual display";
    os = platform::makeNativePlatform();
    std::promise<std::shared_ptr<platform::LayeredWindow>> made;
    auto got = made.get_future();
    loop = std::thread([&] {
      auto w = os->windows->create({"PemraHotkeyTest", "Pemra", 100, 100, 120, 80, true}, events);
      made.set_value(w);
      if (w) os->windows->runMessageLoop();
    });
    win = got.get();
    ASSERT_TRUE(win);
  }
  void TearDown() override {
    if (win) win->destroy();
    if (loop.joinable()) loop.join();
  }
  // Runs f on the window's thread and waits for its answer.
  bool onWindow(const std::function<bool()>& f) {
    auto p = std::make_shared<std::promise<bool>>();
    auto r = p->get_future();
    win->post([p, f] { p->set_value(f()); });
    return r.get();
  }
  static void press(const char* keys) {
    std::string cmd = std::string("xdotool key --delay 30 ") + keys;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  template <typename F>
  static bool waitUntil(F f) {
    for (int i = 0; i < 500 && !f(); ++i) std::this_thread::sleep_for(10ms);
    return f();
  }

  std::unique_ptr<platform::Platform> os;
  Recorder events;
  std::shared_ptr<platform::LayeredWindow> win;
  std::thread loop;
};

TEST_F(LinuxHotkey, AKeyAnotherClientHoldsIsRefusedAndAFreeOneIsReported) {
  const Shortcut ctrlAltR{true, true, false, false, "R"};
  Display* other = XOpenDisplay(nullptr);
  ASSERT_TRUE(other);
  const KeyCode r = XKeysymToKeycode(other, XK_r);
  Window root = DefaultRootWindow(other);
  XGrabKey(other, r, ControlMask | Mod1Mask, root, False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);

  EXPECT_FALSE(onWindow([&] { return win->grabHotkey(ctrlAltR); }));
  // The other client still has its key: nothing reaches the window.
  press("ctrl+alt+r");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(events.hotkeys.load(), 0);

  XUngrabKey(other, r, ControlMask | Mod1Mask, root);
  XSync(other, False);
  EXPECT_TRUE(onWindow([&] { return win->grabHotkey(ctrlAltR); }));
  press("ctrl+alt+r");
  EXPECT_TRUE(waitUntil([&] { return events.hotkeys.load() == 1; }));
  // Now it is the other client that is refused.
  XGrabKey(other, r, ControlMask | Mod1Mask, root, False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);
  EXPECT_TRUE(linux_backend::takeKeyGrabRefusal(other));

  // Released: the other client can have it.
  onWindow([&] {
    win->releaseHotkey();
    return true;
  });
  XGrabKey(other, r, ControlMask | Mod1Mask, root, False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);
  EXPECT_FALSE(linux_backend::takeKeyGrabRefusal(other));
  XCloseDisplay(other);
}

TEST_F(LinuxHotkey, AWindowThatTookTheKeyboardReportsTheNavigationKeys) {
  win->show(true);
  win->takeFocus();
  std::this_thread::sleep_for(200ms);
  press("Down Tab shift+Tab Return Delete Escape a");
  using platform::Key;
  const std::vector<std::pair<Key, bool>> want{{Key::Down, false},   {Key::Tab, false},
                                               {Key::Tab, true},     {Key::Enter, false},
                                               {Key::Delete, false}, {Key::Escape, false}};
  EXPECT_TRUE(waitUntil([&] {
    std::lock_guard lk(events.mu);
    return events.keys.size() >= want.size();
  }));
  std::this_thread::sleep_for(100ms);  // "a" is not one of them and is not reported
  std::lock_guard lk(events.mu);
  EXPECT_EQ(events.keys, want);
}

}  // namespace
}  // namespace pemra::test
