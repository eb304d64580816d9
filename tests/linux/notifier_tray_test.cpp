// The desktop tray as a program of its own (tests/helpers/tray_runner) on a
// session bus of the test's own, with a notifier watcher and a system tray
// (the display's tray selection) of the test's own: where the watcher answers,
// the program's item registers there; where the registration is never
// answered or is refused, the program shows one system-tray icon instead and
// says so in its log. They need a display: test_linux_tray_desktop runs them
// on a virtual one.
#include <gtest/gtest.h>
// After the test framework, which has names that Xlib defines as macros.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace pemra::test {
namespace {

using namespace std::chrono_literals;

// Long enough for any start on a loaded machine; only a fault runs into it.
constexpr auto kLimit = 60s;

constexpr char kRegistered[] = "状态通知项已在宿主登记";
constexpr char kFellBack[] = "状态通知项没有在宿主登记，托盘图标改用系统托盘";

// Waits on cv under lk until done() holds or the limit passes.
template <typename F>
bool waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lk, F done) {
  return cv.wait_for(lk, kLimit, done);
}

// A program started with its standard output (and error) read into lines by
// a thread of its own, and a pipe to its standard input.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv) {
    int out[2], in[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    if (::pipe2(in, O_CLOEXEC) != 0) {
      ::close(out[0]);
      ::close(out[1]);
      return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, out[1], 2);
    std::vector<char*> raw;
    for (const auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
    raw.push_back(nullptr);
    if (posix_spawn(&pid_, raw[0], &fa, nullptr, raw.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    ::close(in[0]);
    in_ = in[1];
    reader_ = std::thread([this, fd = out[0]] { read(fd); });
  }
  ~Child() {
    closeInput();
    if (pid_ > 0 && !reaped_) ::kill(pid_, SIGKILL);
    wait();
    if (reader_.joinable()) reader_.join();
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  void writeLine(const std::string& line) {
    std::string text = line + "\n";
    if (in_ >= 0) (void)!::write(in_, text.data(), text.size());
  }
  void closeInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }

  // The first line that contains text, once written; nothing at the end of
  // the output or after the limit.
  std::optional<std::string> waitForLine(const std::string& text) {
    std::unique_lock lk(mu_);
    std::optional<std::string> found;
    waitUntil(cv_, lk, [&] {
      for (const auto& l : lines_)
        if (l.find(text) != std::string::npos) found = l;
      return found || ended_;
    });
    return found;
  }

  std::vector<std::string> lines() {
    std::lock_guard lk(mu_);
    return lines_;
  }
  std::string output() {
    std::string all;
    for (const auto& l : lines()) all += l + "\n";
    return all;
  }

  // The raw wait status.
  int wait() {
    if (pid_ > 0 && !reaped_) {
      while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
      }
      reaped_ = true;
    }
    return status_;
  }

 private:
  void read(int fd) {
    std::string pending;
    char buf[512];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      pending.append(buf, static_cast<std::size_t>(n));
      std::lock_guard lk(mu_);
      for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
        lines_.push_back(pending.substr(0, nl));
        pending.erase(0, nl + 1);
      }
      cv_.notify_all();
    }
    ::close(fd);
    std::lock_guard lk(mu_);
    if (!pending.empty()) lines_.push_back(pending);
    ended_ = true;
    cv_.notify_all();
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int status_ = -1;
  bool reaped_ = false;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  bool ended_ = false;
};

// A session bus daemon of the test's own: no service is started on demand,
// so nothing outlives the test.
class PrivateBus {
 public:
  explicit PrivateBus(const TempDir& dir) {
    const std::string config = dir.file("bus.conf");
    writeFile(config,
              "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
              "<auth>EXTERNAL</auth><policy context=\"default\">"
              "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
              "<allow own=\"*\"/></policy></busconfig>");
    daemon_ = std::make_unique<Child>(std::vector<std::string>{
        "/usr/bin/dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"});
    if (auto line = daemon_->waitForLine("unix:")) address_ = *line;
  }
  const std::string& address() const { return address_; }

 private:
  std::unique_ptr<Child> daemon_;
  std::string address_;
};

enum class Answer {
  Yes,      // records the item and answers
  Never,    // takes the call and never answers it
  Refuse,   // answers with an error
  Stalled,  // owns the name, then never reads its connection again
};

const char* answerName(Answer a) {
  switch (a) {
    case Answer::Yes:
      return "answers";
    case Answer::Never:
      return "never answers";
    case Answer::Refuse:
      return "refuses";
    case Answer::Stalled:
      return "stalls";
  }
  return "";
}

constexpr char kWatcherXml[] = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)";

// A notifier watcher on a connection and a main context of its own, run by
// a thread of its own, as a desktop panel's would be.
class Watcher {
 public:
  struct Call {
    std::string sender, service;
  };

  Watcher(const std::string& address, Answer answer) : answer_(answer) {
    thread_ = std::thread([this, address] { serve(address); });
    std::unique_lock lk(mu_);
    waitUntil(cv_, lk, [&] { return nameState_ != 0; });
  }
  ~Watcher() {
    {
      std::lock_guard lk(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    if (ctx_) g_main_context_wakeup(ctx_);
    thread_.join();
  }

  bool ownsName() {
    std::lock_guard lk(mu_);
    return nameState_ == 1;
  }

  std::optional<Call> waitForCall() {
    std::unique_lock lk(mu_);
    if (!waitUntil(cv_, lk, [&] { return !calls_.empty(); })) return std::nullopt;
    return calls_.front();
  }

  // The process behind a bus name, as the bus daemon knows it.
  std::optional<std::uint32_t> pidOf(const std::string& sender) {
    GVariant* r = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixProcessID", g_variant_new("(s)", sender.c_str()), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
    if (!r) return std::nullopt;
    std::uint32_t pid = 0;
    g_variant_get(r, "(u)", &pid);
    g_variant_unref(r);
    return pid;
  }

 private:
  void serve(const std::string& address) {
    GMainContext* ctx = g_main_context_new();
    g_main_context_push_thread_default(ctx);
    ctx_ = ctx;
    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    guint object = 0, owner = 0;
    if (bus_ && info) {
      static const GDBusInterfaceVTable vtable{&Watcher::onCall, &Watcher::onGet, nullptr, {}};
      object = g_dbus_connection_register_object(
          bus_, "/StatusNotifierWatcher", info->interfaces[0], &vtable, this, nullptr, nullptr);
      owner = g_bus_own_name_on_connection(
          bus_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
          [](GDBusConnection*, const gchar*, gpointer self) {
            static_cast<Watcher*>(self)->setNameState(1);
          },
          [](GDBusConnection*, const gchar*, gpointer self) {
            static_cast<Watcher*>(self)->setNameState(-1);
          },
          this, nullptr);
      while (!named()) g_main_context_iteration(ctx, TRUE);
      if (answer_ == Answer::Stalled) {
        std::unique_lock lk(mu_);
        cv_.wait(lk, [&] { return stopping_; });
      } else {
        while (!stopping()) g_main_context_iteration(ctx, TRUE);
      }
    } else {
      setNameState(-1);
    }
    for (auto* call : held_)
      g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.Failed",
                                                 "the watcher ends");
    held_.clear();
    if (owner) g_bus_unown_name(owner);
    if (object) g_dbus_connection_unregister_object(bus_, object);
    if (bus_) g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    while (g_main_context_iteration(ctx, FALSE)) {
    }
    if (info) g_dbus_node_info_unref(info);
    if (bus_) g_object_unref(bus_);
    g_main_context_pop_thread_default(ctx);
    g_main_context_unref(ctx);
  }

  void setNameState(int s) {
    std::lock_guard lk(mu_);
    nameState_ = s;
    cv_.notify_all();
  }
  bool stopping() {
    std::lock_guard lk(mu_);
    return stopping_;
  }
  bool named() {
    std::lock_guard lk(mu_);
    return nameState_ != 0;
  }

  static void onCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                     const gchar* method, GVariant* params, GDBusMethodInvocation* call,
                     gpointer self) {
    auto* w = static_cast<Watcher*>(self);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") != 0) {
      g_dbus_method_invocation_return_value(call, nullptr);
      return;
    }
    const gchar* service = nullptr;
    g_variant_get(params, "(&s)", &service);
    {
      std::lock_guard lk(w->mu_);
      w->calls_.push_back({sender ? sender : "", service ? service : ""});
    }
    w->cv_.notify_all();
    if (w->answer_ == Answer::Never)
      w->held_.push_back(call);
    else if (w->answer_ == Answer::Refuse)
      g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.AccessDenied",
                                                 "not taken");
    else
      g_dbus_method_invocation_return_value(call, nullptr);
  }

  static GVariant* onGet(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                         const gchar* property, GError**, gpointer self) {
    auto* w = static_cast<Watcher*>(self);
    if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0)
      return g_variant_new_boolean(TRUE);
    if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    std::vector<const gchar*> items;
    std::lock_guard lk(w->mu_);
    if (w->answer_ == Answer::Yes)
      for (const auto& c : w->calls_) items.push_back(c.sender.c_str());
    return g_variant_new_strv(items.data(), static_cast<gssize>(items.size()));
  }

  const Answer answer_;
  std::thread thread_;
  GDBusConnection* bus_ = nullptr;
  GMainContext* ctx_ = nullptr;
  std::vector<GDBusMethodInvocation*> held_;  // the watcher's thread only
  std::mutex mu_;
  std::condition_variable cv_;
  int nameState_ = 0;  // 1 owned, -1 not
  bool stopping_ = false;
  std::vector<Call> calls_;
};

// The display's system tray, owned by the test: it takes the tray selection,
// announces itself, and keeps the icons that ask to dock and are not
// destroyed yet. It never embeds them.
class SystemTray {
 public:
  SystemTray() {
    d_ = XOpenDisplay(nullptr);
    if (!d_) return;
    const std::string selName = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(d_));
    selection_ = XInternAtom(d_, selName.c_str(), False);
    opcode_ = XInternAtom(d_, "_NET_SYSTEM_TRAY_OPCODE", False);
    Window root = DefaultRootWindow(d_);
    window_ = XCreateSimpleWindow(d_, root, -1, -1, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d_, selection_, window_, CurrentTime);
    if (XGetSelectionOwner(d_, selection_) != window_) return;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = root;
    ev.xclient.message_type = XInternAtom(d_, "MANAGER", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = CurrentTime;
    ev.xclient.data.l[1] = static_cast<long>(selection_);
    ev.xclient.data.l[2] = static_cast<long>(window_);
    XSendEvent(d_, root, False, StructureNotifyMask, &ev);
    XSync(d_, False);
    owned_ = true;
    thread_ = std::thread([this] { serve(); });
  }
  ~SystemTray() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (d_) {
      if (window_) XDestroyWindow(d_, window_);
      XCloseDisplay(d_);
    }
  }

  bool owned() const { return owned_; }

  int asked() {
    std::lock_guard lk(mu_);
    return asked_;
  }

  // Waits until exactly n icons are docked and alive.
  bool waitForIcons(std::size_t n) {
    std::unique_lock lk(mu_);
    return waitUntil(cv_, lk, [&] { return alive_.size() == n; });
  }

  std::size_t icons() {
    std::lock_guard lk(mu_);
    return alive_.size();
  }

 private:
  // A window gone before it was watched gives an error that we skip.
  static int skipError(Display*, XErrorEvent*) { return 0; }

  void serve() {
    pollfd p{ConnectionNumber(d_), POLLIN, 0};
    while (!stop_) {
      while (XPending(d_)) {
        XEvent ev;
        XNextEvent(d_, &ev);
        handle(ev);
      }
      ::poll(&p, 1, 100);
    }
  }

  void handle(const XEvent& ev) {
    if (ev.type == ClientMessage && ev.xclient.message_type == opcode_ &&
        ev.xclient.data.l[1] == 0) {
      const auto icon = static_cast<Window>(ev.xclient.data.l[2]);
      auto old = XSetErrorHandler(&SystemTray::skipError);
      XSelectInput(d_, icon, StructureNotifyMask);
      XWindowAttributes attrs;
      const bool exists = XGetWindowAttributes(d_, icon, &attrs) != 0;
      XSync(d_, False);
      XSetErrorHandler(old);
      std::lock_guard lk(mu_);
      ++asked_;
      if (exists) alive_.insert(icon);
      cv_.notify_all();
    } else if (ev.type == DestroyNotify) {
      std::lock_guard lk(mu_);
      alive_.erase(ev.xdestroywindow.window);
      cv_.notify_all();
    }
  }

  Display* d_ = nullptr;
  Atom selection_ = 0, opcode_ = 0;
  Window window_ = 0;
  bool owned_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  int asked_ = 0;
  std::set<Window> alive_;
};

// The tray program on the given bus; wait is its registration wait in
// milliseconds (its own default when empty).
std::unique_ptr<Child> startTray(const std::string& busAddress, std::optional<int> waitMs) {
  std::vector<std::string> argv{"/usr/bin/env", "DBUS_SESSION_BUS_ADDRESS=" + busAddress,
                                "NO_AT_BRIDGE=1", PEMRA_TEST_TRAY_RUNNER};
  if (waitMs) argv.push_back(std::to_string(*waitMs));
  return std::make_unique<Child>(argv);
}

bool contains(const std::vector<std::string>& lines, const std::string& text) {
  for (const auto& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

class LinuxNotifierTray : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* desktop = std::getenv("PEMRA_TRAY_DESKTOP");
    if (!desktop || std::string(desktop) != "1")
      GTEST_SKIP() << "runs as test_linux_tray_desktop, on a virtual display";
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display && *display) << "no display";
  }
};

TEST_F(LinuxNotifierTray, RegistersItsItemWithAWatcherThatAnswers) {
  TempDir dir;
  PrivateBus bus(dir);
  ASSERT_FALSE(bus.address().empty()) << "no bus daemon";
  Watcher watcher(bus.address(), Answer::Yes);
  ASSERT_TRUE(watcher.ownsName());
  SystemTray tray;
  ASSERT_TRUE(tray.owned());

  auto program = startTray(bus.address(), std::nullopt);
  ASSERT_GT(program->pid(), 0);
  auto call = watcher.waitForCall();
  ASSERT_TRUE(call) << program->output();
  EXPECT_EQ(watcher.pidOf(call->sender), static_cast<std::uint32_t>(program->pid()))
      << "the registration comes from the tray program";
  EXPECT_TRUE(program->waitForLine(kRegistered)) << program->output();

  program->writeLine("quit");
  const int status = program->wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << program->output();
  const auto lines = program->lines();
  EXPECT_TRUE(contains(lines, "托盘图标：状态通知项"));
  EXPECT_FALSE(contains(lines, kFellBack)) << program->output();
  EXPECT_EQ(tray.asked(), 0) << "no system-tray icon beside the item";
}

TEST_F(LinuxNotifierTray, ShowsOneSystemTrayIconWhenTheItemIsNotRegistered) {
  for (Answer answer : {Answer::Never, Answer::Refuse, Answer::Stalled}) {
    SCOPED_TRACE(std::string("the watcher ") + answerName(answer));
    TempDir dir;
    PrivateBus bus(dir);
    ASSERT_FALSE(bus.address().empty()) << "no bus daemon";
    Watcher watcher(bus.address(), answer);
    ASSERT_TRUE(watcher.ownsName());
    SystemTray tray;
    ASSERT_TRUE(tray.owned());

    // A short wait: nothing this watcher does lets the item register.
    auto program = startTray(bus.address(), 200);
    ASSERT_GT(program->pid(), 0);
    EXPECT_TRUE(program->waitForLine(kFellBack)) << program->output();
    EXPECT_TRUE(tray.waitForIcons(1)) << "icons docked and alive: " << tray.icons();

    program->writeLine("quit");
    const int status = program->wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << program->output();
    const auto lines = program->lines();
    EXPECT_TRUE(contains(lines, "托盘图标：状态通知项")) << program->output();
    EXPECT_FALSE(contains(lines, kRegistered)) << program->output();
    EXPECT_TRUE(tray.waitForIcons(0)) << "the icon goes with the program";
  }
}

}  // namespace
}  // namespace pemra::test
