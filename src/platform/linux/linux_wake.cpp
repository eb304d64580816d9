// The wake watch on Linux. Implements: start, stop.
//   resumed       logind's PrepareForSleep(false) on the system bus, taken only
//                 from the current owner of org.freedesktop.login1 (the bus's
//                 policy says who may own it), which the watch follows itself;
//                 without a system bus: unwatched
//   network back  a netlink watch of links and routes; the network is back
//                 when a default route (IPv4 or IPv6, unicast, its link not
//                 down) exists after there was none. Needs no bus and no
//                 network manager.
// One thread of the watch's own serves both, on a GLib main context of its
// own, so the events come whether or not the toolkit's loop runs.
#include <gio/gio.h>
#include <glib-unix.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "platform/linux/linux_parts.h"

namespace pemra::linux_backend {
namespace {

using platform::WakeEvent;

constexpr char kLogin[] = "org.freedesktop.login1";

std::string takeError(GError* err) {
  std::string text = err && err->message ? err->message : "unknown error";
  if (err) g_error_free(err);
  return text;
}

// One default route, as the kernel names it in its messages.
struct RouteKey {
  unsigned family = 0, table = 0, priority = 0, oif = 0;
  std::string gateway;
  auto operator<=>(const RouteKey&) const = default;
};

// The route a route message is about, when it is a default route (IPv4 or
// IPv6, unicast, outside the local table); usable is false for one whose
// link is down or that is dead.
struct DefaultRoute {
  RouteKey key;
  bool usable = false;
};

std::optional<DefaultRoute> defaultRouteOf(const nlmsghdr* h) {
  if ((h->nlmsg_type != RTM_NEWROUTE && h->nlmsg_type != RTM_DELROUTE) ||
      h->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
    return std::nullopt;
  const auto* r = static_cast<const rtmsg*>(NLMSG_DATA(h));
  if (r->rtm_dst_len != 0 || r->rtm_type != RTN_UNICAST) return std::nullopt;
  DefaultRoute d;
  d.key.family = r->rtm_family;
  d.key.table = r->rtm_table;
  int left = static_cast<int>(RTM_PAYLOAD(h));
  for (auto* a = RTM_RTA(r); RTA_OK(a, left); a = RTA_NEXT(a, left)) {
    auto u32 = [&] {
      std::uint32_t v = 0;
      if (RTA_PAYLOAD(a) >= sizeof v) std::memcpy(&v, RTA_DATA(a), sizeof v);
      return v;
    };
    switch (a->rta_type) {
      case RTA_TABLE:
        d.key.table = u32();
        break;
      case RTA_PRIORITY:
        d.key.priority = u32();
        break;
      case RTA_OIF:
        d.key.oif = u32();
        break;
      case RTA_GATEWAY:
        d.key.gateway.assign(static_cast<const char*>(RTA_DATA(a)), RTA_PAYLOAD(a));
        break;
    }
  }
  if (d.key.table == RT_TABLE_LOCAL) return std::nullopt;
  d.usable = h->nlmsg_type == RTM_NEWROUTE && !(r->rtm_flags & (RTNH_F_DEAD | RTNH_F_LINKDOWN));
  return d;
}

// The usable default routes in the kernel's tables now. Asked on a socket of
// its own, so that the answer never mixes with the watch's notifications; a
// failed question gives none.
std::set<RouteKey> defaultRoutes() {
  std::set<RouteKey> found;
  int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return found;
  timeval limit{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  struct {
    nlmsghdr hdr;
    rtmsg msg;
  } ask{};
  ask.hdr.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
  ask.hdr.nlmsg_type = RTM_GETROUTE;
  ask.hdr.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  ask.hdr.nlmsg_seq = 1;
  ask.msg.rtm_family = AF_UNSPEC;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd, &ask, ask.hdr.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) >= 0) {
    alignas(nlmsghdr) char buf[32768];
    for (bool done = false; !done;) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      int left = static_cast<int>(n);
      for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
        if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
          done = true;
          break;
        }
        if (auto d = defaultRouteOf(h); d && d->usable) found.insert(d->key);
      }
    }
  }
  ::close(fd);
  return found;
}

class LinuxWake : public platform::WakeWatch {
 public:
  ~LinuxWake() override { stop(); }

  std::vector<platform::Unwatched> start(std::function<void(WakeEvent)> onEvent) override {
    std::lock_guard lk(mu_);
    std::vector<platform::Unwatched> missing;
    if (ctx_) return missing;
    onEvent_ = std::move(onEvent);
    ctx_ = g_main_context_new();
    loop_ = g_main_loop_new(ctx_, FALSE);
    // The bus delivers signals to the context that is the thread's default
    // when they are subscribed: this one, which the watch's thread runs.
    g_main_context_push_thread_default(ctx_);
    if (auto why = watchSleep()) missing.push_back({WakeEvent::Resumed, *why});
    if (auto why = watchRoutes()) missing.push_back({WakeEvent::NetworkBack, *why});
    g_main_context_pop_thread_default(ctx_);
    thread_ = std::thread([this] {
      pthread_setname_np(pthread_self(), "wake-watch");
      g_main_context_push_thread_default(ctx_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(ctx_);
    });
    return missing;
  }

  void stop() override {
    std::lock_guard lk(mu_);
    if (!ctx_) return;
    // Queued on the context rather than called, so that it works also when
    // the loop has not begun to run; at a low priority, so that what has
    // already been received is handled first.
    GSource* quit = g_idle_source_new();
    g_source_set_priority(quit, G_PRIORITY_LOW);
    g_source_set_callback(
        quit,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_, nullptr);
    g_source_attach(quit, ctx_);
    g_source_unref(quit);
    if (thread_.joinable()) thread_.join();
    // No callback runs from here on: only the thread ran the context.
    if (bus_) {
      if (sub_) g_dbus_connection_signal_unsubscribe(bus_, sub_);
      if (ownerSub_) g_dbus_connection_signal_unsubscribe(bus_, ownerSub_);
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
    if (routes_) {
      g_source_destroy(routes_);
      g_source_unref(routes_);
    }
    if (fd_ >= 0) ::close(fd_);
    g_main_loop_unref(loop_);
    g_main_context_unref(ctx_);
    bus_ = nullptr, sub_ = ownerSub_ = 0, routes_ = nullptr, fd_ = -1, loop_ = nullptr,
    ctx_ = nullptr;
    onEvent_ = nullptr;
  }

 private:
  std::optional<std::string> watchSleep() {
    GError* err = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &err);
    if (!address) return takeError(err);
    // A connection of our own: closed at stop, and never the process-wide
    // one, whose closing would end the process.
    bus_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    g_free(address);
    if (!bus_) return takeError(err);
    // The owner is followed here rather than by naming it as the sender: the
    // bus's own following answers late, and drops what comes before.
    ownerSub_ = g_dbus_connection_signal_subscribe(
        bus_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
        "/org/freedesktop/DBus", kLogin, G_DBUS_SIGNAL_FLAGS_NONE, &LinuxWake::onOwner, this,
        nullptr);
    sub_ = g_dbus_connection_signal_subscribe(bus_, nullptr, "org.freedesktop.login1.Manager",
                                              "PrepareForSleep", "/org/freedesktop/login1", nullptr,
                                              G_DBUS_SIGNAL_FLAGS_NONE, &LinuxWake::onSleep, this,
                                              nullptr);
    // Asked after both subscriptions, on the same connection: when the answer
    // is here, the bus has them, and every later signal reaches us.
    GVariant* r = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetNameOwner", g_variant_new("(s)", kLogin), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
        10000, nullptr, nullptr);  // no owner yet: none until one comes
    if (r) {
      const gchar* owner = nullptr;
      g_variant_get(r, "(&s)", &owner);
      owner_ = owner;
      g_variant_unref(r);
    }
    return std::nullopt;
  }

  static void onOwner(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant* args, gpointer self) {
    if (!g_variant_is_of_type(args, G_VARIANT_TYPE("(sss)"))) return;
    const gchar *name = nullptr, *before = nullptr, *after = nullptr;
    g_variant_get(args, "(&s&s&s)", &name, &before, &after);
    if (std::strcmp(name, kLogin) == 0) static_cast<LinuxWake*>(self)->owner_ = after;
  }

  static void onSleep(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                      const gchar*, GVariant* args, gpointer data) {
    auto* self = static_cast<LinuxWake*>(data);
    if (!sender || self->owner_.empty() || self->owner_ != sender) return;
    if (!g_variant_is_of_type(args, G_VARIANT_TYPE("(b)"))) return;
    gboolean starting = TRUE;
    g_variant_get(args, "(b)", &starting);
    // True before the sleep, false after it.
    if (!starting) self->onEvent_(WakeEvent::Resumed);
  }

  std::optional<std::string> watchRoutes() {
    fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd_ < 0) return std::string("netlink: ") + std::strerror(errno);
    sockaddr_nl groups{};
    groups.nl_family = AF_NETLINK;
    groups.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&groups), sizeof groups) != 0) {
      std::string why = std::string("netlink: ") + std::strerror(errno);
      ::close(fd_);
      fd_ = -1;
      return why;
    }
    routeSet_ = defaultRoutes();
    routes_ = g_unix_fd_source_new(fd_, G_IO_IN);
    g_source_set_callback(routes_, G_SOURCE_FUNC(onRoutes), this, nullptr);
    g_source_attach(routes_, ctx_);
    return std::nullopt;
  }

  // The network is back when a default route is there after there was none.
  // The messages are followed one by one, so a short gap between two routes
  // counts even when both changes are read at once; then the set is taken
  // afresh from the kernel, which is the truth (a message may have been lost
  // to a full queue, or a link may have gone down without one).
  static gboolean onRoutes(gint fd, GIOCondition, gpointer data) {
    auto* self = static_cast<LinuxWake*>(data);
    std::set<RouteKey>& routes = self->routeSet_;
    bool wasOnline = !routes.empty(), gap = false;
    alignas(nlmsghdr) char buf[16384];
    for (;;) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n < 0 && (errno == EINTR || errno == ENOBUFS)) continue;
      if (n <= 0) break;
      int left = static_cast<int>(n);
      for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
        auto d = defaultRouteOf(h);
        if (!d) continue;
        if (d->usable) {
          routes.insert(d->key);
        } else if (routes.erase(d->key) && routes.empty()) {
          gap = true;
        }
      }
    }
    routes = defaultRoutes();
    if (!routes.empty() && (!wasOnline || gap)) self->onEvent_(WakeEvent::NetworkBack);
    return G_SOURCE_CONTINUE;
  }

  std::mutex mu_;  // start and stop, one at a time
  std::function<void(WakeEvent)> onEvent_;
  GMainContext* ctx_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  GDBusConnection* bus_ = nullptr;
  guint sub_ = 0, ownerSub_ = 0;
  std::string owner_;  // login1's unique name; on the watch's thread once started
  int fd_ = -1;
  GSource* routes_ = nullptr;
  std::set<RouteKey> routeSet_;  // the usable default routes; on the watch's thread once started
};

}  // namespace

std::unique_ptr<platform::WakeWatch> makeWakeWatch() { return std::make_unique<LinuxWake>(); }

}  // namespace pemra::linux_backend
