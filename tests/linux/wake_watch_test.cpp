// The Linux wake watch against a bus daemon of the test's own, standing in
// for the system bus through DBUS_SYSTEM_BUS_ADDRESS, with a stand-in login
// manager that owns org.freedesktop.login1; and against routes that the test
// adds and removes in a network namespace of its own (test_linux_netns runs
// those cases under unshare).
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "faults/native_app.h"
#include "platform/linux/linux_parts.h"
#include "reminder/wake.h"
#include "support/env.h"
#include "support/temp_dir.h"

extern char** environ;

namespace pemra::test {
namespace {

using namespace std::chrono_literals;
using platform::WakeEvent;

// Long enough for any start on a loaded machine; only a fault runs into it.
constexpr auto kLimit = 60s;

// What the watch reported, in order.
class Events {
 public:
  std::function<void(WakeEvent)> sink() {
    return [this](WakeEvent e) {
      std::lock_guard lk(mu_);
      got_.push_back(e);
    };
  }
  std::vector<WakeEvent> all() {
    std::lock_guard lk(mu_);
    return got_;
  }

 private:
  std::mutex mu_;
  std::vector<WakeEvent> got_;
};

// Runs a program to its end; true when it exited with 0.
bool run(std::vector<std::string> argv) {
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, raw[0], nullptr, nullptr, raw.data(), environ) != 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A session bus daemon of the test's own; nothing is started on demand.
class BusDaemon {
 public:
  BusDaemon() {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--session"),
                    const_cast<char*>("--nofork"), const_cast<char*>("--print-address=1"), nullptr};
    if (posix_spawnp(&pid_, argv[0], &fa, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    // The first line of its output is its address.
    auto until = std::chrono::steady_clock::now() + kLimit;
    char c;
    while (pid_ > 0 && std::chrono::steady_clock::now() < until) {
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) continue;
      if (::read(out[0], &c, 1) != 1 || c == '\n') break;
      address_ += c;
    }
    ::close(out[0]);
  }
  ~BusDaemon() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// One client of the bus, as a login manager (or a pretender) would be.
class Peer {
 public:
  explicit Peer(const std::string& address) {
    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  }
  ~Peer() {
    if (!bus_) return;
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
  }
  bool connected() const { return bus_ != nullptr; }

  bool own(const char* name) {
    GVariant* r = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", name, 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
    if (!r) return false;
    guint32 answer = 0;
    g_variant_get(r, "(u)", &answer);
    g_variant_unref(r);
    return answer == 1;  // the primary owner
  }

  // Emits PrepareForSleep and waits until the bus has routed it: a call
  // answered by the bus comes after the signal on this connection.
  void prepareForSleep(bool starting) {
    g_dbus_connection_emit_signal(bus_, nullptr, "/org/freedesktop/login1",
                                  "org.freedesktop.login1.Manager", "PrepareForSleep",
                                  g_variant_new("(b)", starting), nullptr);
    call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId");
  }

  std::vector<std::string> names() {
    std::vector<std::string> out;
    GVariant* r =
        call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames");
    if (!r) return out;
    GVariantIter* it = nullptr;
    const gchar* name = nullptr;
    g_variant_get(r, "(as)", &it);
    while (g_variant_iter_next(it, "&s", &name)) out.emplace_back(name);
    g_variant_iter_free(it);
    g_variant_unref(r);
    return out;
  }

  // A round trip to another client: when it answers, that client has read
  // everything the bus sent it before.
  bool ping(const std::string& client) {
    GVariant* r = call(client.c_str(), "/", "org.freedesktop.DBus.Peer", "Ping");
    if (r) g_variant_unref(r);
    return r != nullptr;
  }

 private:
  GVariant* call(const char* dest, const char* path, const char* iface, const char* method) {
    return g_dbus_connection_call_sync(bus_, dest, path, iface, method, nullptr, nullptr,
                                       G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
  }
  GDBusConnection* bus_ = nullptr;
};

std::vector<WakeEvent> kinds(const std::vector<platform::Unwatched>& u) {
  std::vector<WakeEvent> out;
  for (const auto& x : u) out.push_back(x.kind);
  return out;
}

class SystemBusEnv : public ::testing::Test {
 protected:
  ~SystemBusEnv() override {
    const char* was = saved_ ? saved_->c_str() : nullptr;
    if (was)
      setEnv("DBUS_SYSTEM_BUS_ADDRESS", was);
    else
      ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }
  std::optional<std::string> saved_ = [] {
    const char* v = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    return v ? std::optional<std::string>(v) : std::nullopt;
  }();
};

// The watch on a bus of the test's own, with a login manager and a client
// that pretends to be one.
class LoginBus : public SystemBusEnv {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    setEnv("DBUS_SYSTEM_BUS_ADDRESS", bus.address());
    ASSERT_TRUE(pretender.connected());
  }
  // Starts the watch and finds its client name on the bus.
  void start() {
    auto before = pretender.names();
    auto missing = watch->start(events.sink());
    EXPECT_TRUE(missing.empty()) << missing.front().why;
    for (const auto& n : pretender.names())
      if (std::find(before.begin(), before.end(), n) == before.end()) watchName = n;
    ASSERT_FALSE(watchName.empty());
  }
  // Every event of what the bus has sent the watch so far: once the watch
  // has answered a ping it has read all that, and stop handles what it read.
  std::vector<WakeEvent> stopAndTake() {
    EXPECT_TRUE(pretender.ping(watchName));
    watch->stop();
    return events.all();
  }

  BusDaemon bus;
  Peer pretender{bus.address()};
  Events events;
  std::unique_ptr<platform::WakeWatch> watch = linux_backend::makeWakeWatch();
  std::string watchName;
};

using LinuxWakeWatch = LoginBus;

TEST_F(LinuxWakeWatch, ResumeIsTheLoginManagersPrepareForSleepFalse) {
  Peer login(bus.address());
  ASSERT_TRUE(login.own("org.freedesktop.login1"));
  start();
  pretender.prepareForSleep(false);  // not from the login manager: ignored
  login.prepareForSleep(true);       // going to sleep: nothing yet
  login.prepareForSleep(false);
  login.prepareForSleep(false);
  EXPECT_EQ(stopAndTake(), (std::vector<WakeEvent>{WakeEvent::Resumed, WakeEvent::Resumed}));
  watch->stop();  // a second stop is harmless
}

TEST_F(LinuxWakeWatch, TheLoginManagerIsFollowedWhenItComesGoesAndIsReplaced) {
  start();  // no login manager yet
  pretender.prepareForSleep(false);
  {
    Peer first(bus.address());
    ASSERT_TRUE(first.own("org.freedesktop.login1"));
    first.prepareForSleep(false);
  }
  // It went away; a pretender cannot take its place by speaking first.
  pretender.prepareForSleep(false);
  Peer second(bus.address());
  ASSERT_TRUE(second.own("org.freedesktop.login1"));
  second.prepareForSleep(false);
  EXPECT_EQ(stopAndTake(), (std::vector<WakeEvent>{WakeEvent::Resumed, WakeEvent::Resumed}));
}

TEST_F(LinuxWakeWatch, AResumeEndsThePollersPauseAfterTheSettlingTime) {
  // The program's own watch and the schedule's pause, on the real clock.
  Peer login(bus.address());
  ASSERT_TRUE(login.own("org.freedesktop.login1"));
  TempDir dir;
  NativeApp native(dir.path(), dir.path());
  startWakeWatch(native.app);
  bool woke = false;
  std::thread poller([&] { woke = pollPause(native.app, kLimit); });
  login.prepareForSleep(false);
  poller.join();
  EXPECT_TRUE(woke);
  EXPECT_NE(native.log().find("系统已唤醒，马上检查一次"), std::string::npos) << native.log();
}

TEST_F(SystemBusEnv, WithoutASystemBusOnlyResumesAreUnwatched) {
  TempDir dir;
  setEnv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + dir.file("no-bus"));
  Events events;
  auto watch = linux_backend::makeWakeWatch();
  auto missing = watch->start(events.sink());
  ASSERT_EQ(kinds(missing), std::vector<WakeEvent>{WakeEvent::Resumed});
  EXPECT_FALSE(missing[0].why.empty());
  watch->stop();
}

// Needs CAP_NET_ADMIN over a network of the test's own: test_linux_netns.
class LinuxNetworkWatch : public SystemBusEnv {
 protected:
  void SetUp() override {
    if (!std::getenv("PEMRA_OWN_NETNS"))
      GTEST_SKIP() << "runs as test_linux_netns, in a network namespace of its own";
    // No system bus, whatever the machine has.
    setEnv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + dir.file("no-bus"));
    ASSERT_TRUE(run({"ip", "link", "set", "lo", "up"}));
    ASSERT_TRUE(run({"ip", "route", "flush", "table", "main"}));
    ASSERT_TRUE(run({"ip", "-6", "route", "flush", "table", "main"}));
  }
  // Every event the watch reported. The kernel has told it of each change by
  // the time ip ends, and stop handles what it was told.
  std::vector<WakeEvent> stopAndTake(platform::WakeWatch& watch, Events& events) {
    watch.stop();
    return events.all();
  }
  TempDir dir;
};

TEST_F(LinuxNetworkWatch, TheNetworkIsBackWhenADefaultRouteReturns) {
  Events events;
  auto watch = linux_backend::makeWakeWatch();
  auto missing = watch->start(events.sink());
  EXPECT_EQ(kinds(missing), std::vector<WakeEvent>{WakeEvent::Resumed});
  // Other routes are no network; other routes and a second default route
  // while one is there change nothing; when the last default route has gone,
  // the next one (IPv6 here) is the network back once more.
  ASSERT_TRUE(run({"ip", "route", "add", "10.9.0.0/16", "dev", "lo"}));
  ASSERT_TRUE(run({"ip", "route", "add", "default", "dev", "lo"}));
  ASSERT_TRUE(run({"ip", "route", "add", "10.8.0.0/16", "dev", "lo"}));
  ASSERT_TRUE(run({"ip", "-6", "route", "add", "default", "dev", "lo"}));
  ASSERT_TRUE(run({"ip", "-6", "route", "del", "default", "dev", "lo"}));
  ASSERT_TRUE(run({"ip", "route", "del", "default", "dev", "lo"}));
  ASSERT_TRUE(run({"ip", "route", "del", "10.9.0.0/16", "dev", "lo"}));
  ASSERT_TRUE(run({"ip", "-6", "route", "add", "default", "dev", "lo"}));
  EXPECT_EQ(stopAndTake(*watch, events),
            (std::vector<WakeEvent>{WakeEvent::NetworkBack, WakeEvent::NetworkBack}));
}

TEST_F(LinuxNetworkWatch, ADefaultRouteThereAtTheStartIsNotNews) {
  ASSERT_TRUE(run({"ip", "route", "add", "default", "dev", "lo"}));
  Events events;
  auto watch = linux_backend::makeWakeWatch();
  watch->start(events.sink());
  ASSERT_TRUE(run({"ip", "route", "add", "10.9.0.0/16", "dev", "lo"}));
  ASSERT_TRUE(run({"ip", "route", "del", "default", "dev", "lo"}));
  ASSERT_TRUE(run({"ip", "route", "add", "default", "dev", "lo"}));
  EXPECT_EQ(stopAndTake(*watch, events), std::vector<WakeEvent>{WakeEvent::NetworkBack});
}

}  // namespace
}  // namespace pemra::test
