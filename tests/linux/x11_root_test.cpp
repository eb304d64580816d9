// The X11 windows hear of the desktop's changes on the root window: a new
// Xft.dpi reaches them as a dpi change (and the screen reports it at once), a
// new work area as a display change. Needs a display of its own: test_linux
// skips these cases and runs them again on a virtual display.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "platform/screen.h"
#include "platform/window.h"
// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace pemra::test {
namespace {

using namespace std::chrono_literals;

struct Heard : platform::WindowEvents {
  std::atomic<int> dpiChanges{0}, displayChanges{0}, lastDpi{0};
  void onDpiChanged(int dpi, rect) override {
    lastDpi = dpi;
    ++dpiChanges;
  }
  void onDisplayChange() override { ++displayChanges; }
};

template <typename F>
bool eventually(F done) {
  for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(5ms);
  return done();
}

void setRootString(Display* d, Atom prop, const std::string& value) {
  XChangeProperty(d, DefaultRootWindow(d), prop, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(value.data()),
                  static_cast<int>(value.size()));
  XFlush(d);
}

TEST(X11Root, DpiAndWorkAreaChangesReachTheWindows) {
  if (!std::getenv("PEMRA_X11_ROOT")) GTEST_SKIP() << "runs as test_linux_x11_root";
  Display* d = XOpenDisplay(nullptr);
  ASSERT_TRUE(d);
  setRootString(d, XA_RESOURCE_MANAGER, "Xft.dpi:\t96\n");

  auto os = platform::makeNativePlatform();
  Heard heard;
  std::shared_ptr<platform::LayeredWindow> win;
  std::atomic<bool> made{false};
  std::thread loop([&] {
    win = os->windows->create({"X11RootTest", "Pemra", 10, 10, 60, 60, false}, heard);
    made = true;
    if (win) os->windows->runMessageLoop();
  });
  ASSERT_TRUE(eventually([&] { return made.load(); }));
  ASSERT_TRUE(win);
  // The loop watches the root once it runs: wait until posted work has run.
  std::atomic<bool> running{false};
  win->post([&] { running = true; });
  ASSERT_TRUE(eventually([&] { return running.load(); }));

  setRootString(d, XA_RESOURCE_MANAGER, "Xft.dpi:\t144\nXft.antialias:\t1\n");
  EXPECT_TRUE(eventually([&] { return heard.dpiChanges.load() == 1; }));
  EXPECT_EQ(heard.lastDpi.load(), 144);
  auto mon = os->screen->monitorNear({20, 20});
  ASSERT_TRUE(mon);
  EXPECT_EQ(mon->dpi, 144);  // read afresh, not the value of the connection's start
  EXPECT_EQ(os->screen->dpiX(), 144);

  // Another resource that leaves the dpi alone is no dpi change.
  setRootString(d, XA_RESOURCE_MANAGER, "Xft.dpi:\t144\nXft.antialias:\t0\n");
  const int before = heard.displayChanges.load();
  long area[4] = {0, 30, 1920, 1050};
  XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WORKAREA", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(area), 4);
  XFlush(d);
  EXPECT_TRUE(eventually([&] { return heard.displayChanges.load() > before; }));
  EXPECT_EQ(heard.dpiChanges.load(), 1);

  XDeleteProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WORKAREA", False));
  setRootString(d, XA_RESOURCE_MANAGER, "Xft.dpi:\t96\n");
  win->destroy();
  loop.join();
  XCloseDisplay(d);
}

}  // namespace
}  // namespace pemra::test
