// Whether the user may be interrupted, on the Linux desktop. Implements:
//   Attention  the active window full screen on the panel's monitor
//              (_NET_ACTIVE_WINDOW, _NET_WM_STATE_FULLSCREEN), and the
//              notification daemon's do-not-disturb (the Inhibited property
//              of org.freedesktop.Notifications on the session bus)
// Busy when either says so; free when either could be read; otherwise the
// core is told that nothing can be said.
#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/linux/linux_parts.h"
#include "platform/linux/x11_display.h"

namespace pemra::linux_backend {
namespace {

constexpr const char* kNotifications = "org.freedesktop.Notifications";
// A daemon that does not answer within this long is taken as absent.
constexpr int kBusTimeoutMs = 500;

struct InhibitAnswer {
  std::optional<bool> inhibited;
  std::string detail;
};

bool sessionBusNamed() {
  const char* addr = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (addr && *addr) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  return runtime && *runtime && std::filesystem::exists(std::string(runtime) + "/bus", ec);
}

InhibitAnswer notificationsInhibited() {
  if (!sessionBusNamed()) return {std::nullopt, "没有会话总线"};
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) {
    if (err) g_error_free(err);
    return {std::nullopt, "连不上会话总线"};
  }
  // No auto-start: asking must never launch a notification daemon.
  GVariant* r = g_dbus_connection_call_sync(
      bus, kNotifications, "/org/freedesktop/Notifications", "org.freedesktop.DBus.Properties",
      "Get", g_variant_new("(ss)", kNotifications, "Inhibited"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kBusTimeoutMs, nullptr, &err);
  InhibitAnswer out{std::nullopt, "通知服务没有 Inhibited 属性"};
  if (r) {
    GVariant* v = nullptr;
    g_variant_get(r, "(v)", &v);
    if (v && g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN)) {
      const bool on = g_variant_get_boolean(v);
      out = {on, on ? "通知服务开着勿扰" : "通知服务没开勿扰"};
    }
    if (v) g_variant_unref(v);
    g_variant_unref(r);
  }
  if (err) {
    if (g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER))
      out.detail = "没有通知服务";
    g_error_free(err);
  }
  g_object_unref(bus);
  return out;
}

class DesktopAttention : public platform::Attention {
 public:
  platform::AttentionAnswer userAttention(point panelAt) override {
    using platform::Availability;
    FullScreenAnswer screen = sharedQuery().activeFullScreen(panelAt);
    if (screen.fullScreen.value_or(false)) return {Availability::Busy, screen.detail};
    InhibitAnswer dnd = notificationsInhibited();
    if (dnd.inhibited.value_or(false)) return {Availability::Busy, dnd.detail};
    std::string detail = screen.detail + "；" + dnd.detail;
    if (screen.fullScreen || dnd.inhibited) return {Availability::Free, detail};
    return {Availability::Unknown, detail};
  }
};

}  // namespace

std::unique_ptr<platform::Attention> makeAttention() {
  return std::make_unique<DesktopAttention>();
}

}  // namespace pemra::linux_backend
