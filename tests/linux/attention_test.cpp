// The Linux back end's answer to "may the user be interrupted", against a
// real X window on a virtual display (test_linux_attention_desktop) and a
// notification daemon of the test's own on a session bus of its own
// (test_linux_attention_bus). There is no window manager on the virtual
// display, so the test does its part: it marks its window full screen and
// names it the active one, as a window manager would.
#include <gtest/gtest.h>
// After the test framework, which has names that Xlib defines as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gio/gio.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace pemra::test {
namespace {

using platform::Availability;

std::string name(Availability a) {
  return a == Availability::Busy ? "busy" : a == Availability::Free ? "free" : "unknown";
}

bool envSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

class FullScreenWindow {
 public:
  FullScreenWindow() : d_(XOpenDisplay(nullptr)) {
    if (!d_) return;
    root_ = DefaultRootWindow(d_);
    const int s = DefaultScreen(d_);
    w_ = XCreateSimpleWindow(d_, root_, 0, 0, DisplayWidth(d_, s), DisplayHeight(d_, s), 0, 0,
                             BlackPixel(d_, s));
    XMapWindow(d_, w_);
    setFullScreen(true);
    activate(w_);
  }
  ~FullScreenWindow() {
    if (!d_) return;
    if (w_) XDestroyWindow(d_, w_);
    XDeleteProperty(d_, root_, atom("_NET_ACTIVE_WINDOW"));
    XCloseDisplay(d_);
  }
  bool ok() const { return d_ && w_; }
  Window id() const { return w_; }

  void setFullScreen(bool on) {
    if (on) {
      Atom full = atom("_NET_WM_STATE_FULLSCREEN");
      XChangeProperty(d_, w_, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&full), 1);
    } else {
      XDeleteProperty(d_, w_, atom("_NET_WM_STATE"));
    }
    XSync(d_, False);
  }
  void activate(Window w) {
    XChangeProperty(d_, root_, atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&w), 1);
    XSync(d_, False);
  }
  void noActiveWindowKnown() {
    XDeleteProperty(d_, root_, atom("_NET_ACTIVE_WINDOW"));
    XSync(d_, False);
  }
  void close() {
    XDestroyWindow(d_, w_);
    w_ = 0;
    XSync(d_, False);
  }

 private:
  Atom atom(const char* n) { return XInternAtom(d_, n, False); }
  Display* d_;
  Window root_ = 0, w_ = 0;
};

TEST(LinuxAttention, AFullScreenActiveWindowHoldsThePopUp) {
  if (!envSet("PEMRA_ATTENTION_DESKTOP")) GTEST_SKIP() << "runs on a virtual display of its own";
  FullScreenWindow win;
  ASSERT_TRUE(win.ok());
  auto os = platform::makeNativePlatform();
  platform::Attention& attention = *os->attention;
  const point panelAt{1800, 1000};

  auto busy = attention.userAttention(panelAt);
  EXPECT_EQ(name(busy.state), "busy") << busy.detail;
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(win.id()));
  EXPECT_EQ(busy.detail, std::string("全屏窗口 ") + hex);

  win.setFullScreen(false);  // the slides leave full screen
  auto windowed = attention.userAttention(panelAt);
  EXPECT_EQ(name(windowed.state), "free") << windowed.detail;

  win.setFullScreen(true);
  win.activate(None);  // the desktop has no active window
  EXPECT_EQ(name(attention.userAttention(panelAt).state), "free");

  win.noActiveWindowKnown();  // a desktop that does not say
  auto unknown = attention.userAttention(panelAt);
  EXPECT_EQ(name(unknown.state), "unknown") << unknown.detail;
  EXPECT_NE(unknown.detail.find("_NET_ACTIVE_WINDOW"), std::string::npos);

  win.activate(win.id());
  win.close();  // closed while still named active: nothing full screen is there
  EXPECT_EQ(name(attention.userAttention(panelAt).state), "free");
}

// org.freedesktop.Notifications with an Inhibited property, as a desktop's
// daemon has it while do-not-disturb is on.
class NotificationDaemon {
 public:
  explicit NotificationDaemon(bool inhibited) : inhibited_(inhibited) {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lk(mu_);
    cv_.wait_for(lk, std::chrono::seconds(20), [this] { return owned_ || failed_; });
  }
  ~NotificationDaemon() {
    if (loop_) g_main_loop_quit(loop_);
    thread_.join();
  }
  bool owned() {
    std::lock_guard lk(mu_);
    return owned_;
  }
  void setInhibited(bool on) { inhibited_ = on; }

 private:
  static GVariant* getProperty(GDBusConnection*, const char*, const char*, const char*,
                               const char* property, GError** err, gpointer self) {
    auto* d = static_cast<NotificationDaemon*>(self);
    if (std::string(property) != "Inhibited") {
      g_set_error(err, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no such property");
      return nullptr;
    }
    return g_variant_new_boolean(d->inhibited_.load());
  }

  void run() {
    GMainContext* ctx = g_main_context_new();
    g_main_context_push_thread_default(ctx);
    loop_ = g_main_loop_new(ctx, FALSE);
    GError* err = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    static const char* xml =
        "<node><interface name='org.freedesktop.Notifications'>"
        "<property name='Inhibited' type='b' access='read'/></interface></node>";
    GDBusNodeInfo* info = bus ? g_dbus_node_info_new_for_xml(xml, nullptr) : nullptr;
    static const GDBusInterfaceVTable vtable = {nullptr, getProperty, nullptr, {}};
    if (info) {
      g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", info->interfaces[0],
                                        &vtable, this, nullptr, nullptr);
      GVariant* r = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      std::lock_guard lk(mu_);
      owned_ = r != nullptr;
      if (r) g_variant_unref(r);
    }
    {
      std::lock_guard lk(mu_);
      failed_ = !owned_;
    }
    cv_.notify_all();
    if (owned_) g_main_loop_run(loop_);
    if (info) g_dbus_node_info_unref(info);
    if (bus) g_object_unref(bus);
    if (err) g_error_free(err);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(ctx);
    g_main_context_unref(ctx);
  }

  std::atomic<bool> inhibited_;
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::mutex mu_;
  std::condition_variable cv_;
  bool owned_ = false, failed_ = false;
};

TEST(LinuxAttention, TheDesktopsDoNotDisturbHoldsThePopUpWhereItCanBeRead) {
  if (!envSet("PEMRA_ATTENTION_BUS")) GTEST_SKIP() << "runs on a session bus of its own";
  auto os = platform::makeNativePlatform();
  platform::Attention& attention = *os->attention;
  // No daemon yet, and no display: nothing can be said.
  auto none = attention.userAttention({0, 0});
  EXPECT_EQ(name(none.state), "unknown") << none.detail;
  EXPECT_NE(none.detail.find("没有通知服务"), std::string::npos) << none.detail;

  NotificationDaemon daemon(true);
  ASSERT_TRUE(daemon.owned());
  auto dnd = attention.userAttention({0, 0});
  EXPECT_EQ(name(dnd.state), "busy");
  EXPECT_EQ(dnd.detail, "通知服务开着勿扰");
  daemon.setInhibited(false);
  EXPECT_EQ(name(attention.userAttention({0, 0}).state), "free");
}

}  // namespace
}  // namespace pemra::test
