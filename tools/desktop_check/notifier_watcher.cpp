#include "notifier_watcher.h"

#include <thread>

namespace pemra::check {
namespace {

constexpr char kXml[] = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)";

}  // namespace

NotifierWatcher::~NotifierWatcher() {
  if (owner_) g_bus_unown_name(owner_);
  if (object_ && bus_) g_dbus_connection_unregister_object(bus_, object_);
  if (info_) g_dbus_node_info_unref(info_);
  if (bus_) g_object_unref(bus_);
}

bool NotifierWatcher::start() {
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus_) return false;
  info_ = g_dbus_node_info_new_for_xml(kXml, nullptr);
  static const GDBusInterfaceVTable vtable{
      &NotifierWatcher::onCall, &NotifierWatcher::onGet, nullptr, {}};
  object_ = g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", info_->interfaces[0],
                                              &vtable, this, nullptr, nullptr);
  owner_ = g_bus_own_name_on_connection(
      bus_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
      [](GDBusConnection*, const gchar*, gpointer self) {
        static_cast<NotifierWatcher*>(self)->nameState_ = 1;
      },
      [](GDBusConnection*, const gchar*, gpointer self) {
        static_cast<NotifierWatcher*>(self)->nameState_ = -1;
      },
      this, nullptr);
  for (int i = 0; i < 500 && nameState_ == 0; ++i) g_main_context_iteration(nullptr, TRUE);
  return nameState_ == 1;
}

void NotifierWatcher::onCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                             const gchar* method, GVariant* params, GDBusMethodInvocation* call,
                             gpointer self) {
  auto* w = static_cast<NotifierWatcher*>(self);
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* what = nullptr;
    g_variant_get(params, "(&s)", &what);
    std::lock_guard lk(w->mu_);
    // An item names itself by object path (its bus name is the sender) or by bus name.
    w->sender_ = what && what[0] != '/' ? what : sender;
    w->path_ = what && what[0] == '/' ? what : "/StatusNotifierItem";
  }
  g_dbus_method_invocation_return_value(call, nullptr);
}

GVariant* NotifierWatcher::onGet(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar* property, GError**, gpointer self) {
  auto* w = static_cast<NotifierWatcher*>(self);
  if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0)
    return g_variant_new_boolean(TRUE);
  if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  std::lock_guard lk(w->mu_);
  const gchar* items[] = {w->sender_.c_str(), nullptr};
  return g_variant_new_strv(items, w->sender_.empty() ? 0 : 1);
}

std::optional<std::pair<std::string, std::string>> NotifierWatcher::waitForItem(
    std::chrono::seconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    {
      std::lock_guard lk(mu_);
      if (!sender_.empty()) return std::make_pair(sender_, path_);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

std::optional<std::string> NotifierWatcher::itemProperty(const std::string& name) {
  std::string sender, path;
  {
    std::lock_guard lk(mu_);
    sender = sender_;
    path = path_;
  }
  if (sender.empty()) return std::nullopt;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!address) return std::nullopt;
  GDBusConnection* own = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
  if (!own) return std::nullopt;
  std::optional<std::string> out;
  GVariant* r = g_dbus_connection_call_sync(
      own, sender.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierItem", name.c_str()), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (r) {
    GVariant* v = nullptr;
    g_variant_get(r, "(v)", &v);
    if (v && g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) out = g_variant_get_string(v, nullptr);
    if (v) g_variant_unref(v);
    g_variant_unref(r);
  }
  g_object_unref(own);
  return out;
}

}  // namespace pemra::check
