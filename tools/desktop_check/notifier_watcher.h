// A stand-in notifier watcher on the session bus for the desktop check: it
// owns the watcher's well-known name, accepts item registrations and lets the
// check read an item's properties back, as a desktop panel would.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

namespace pemra::check {

class NotifierWatcher {
 public:
  NotifierWatcher() = default;
  ~NotifierWatcher();
  // Owns the name (turning the calling thread's default main context until
  // it has it); false without a session bus or when another watcher runs.
  bool start();
  // Waits for an item's registration: its bus name and object path.
  std::optional<std::pair<std::string, std::string>> waitForItem(std::chrono::seconds limit);
  // A string property of the registered item, read over a connection of its own.
  std::optional<std::string> itemProperty(const std::string& name);

 private:
  static void onCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                     const gchar* method, GVariant* params, GDBusMethodInvocation* call,
                     gpointer self);
  static GVariant* onGet(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                         const gchar* property, GError**, gpointer self);

  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  guint object_ = 0, owner_ = 0;
  std::mutex mu_;
  std::string sender_, path_;
  int nameState_ = 0;  // 1 owned, -1 lost
};

}  // namespace pemra::check
