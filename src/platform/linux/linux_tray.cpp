// Implements: Tray::run, quit, iconFile, setIcon, setTooltip; the entry
// operations come from TrayModel.
//
// The tray on the Linux desktop. Where a status notifier host runs (on the
// session bus) the icon is a notifier item made by the indicator library;
// otherwise, or when the item does not get registered with the host, it is
// a system-tray icon; without a display there is no icon, only the loop. The
// menu is a GtkMenu kept in step with the shared menu model; every change
// from another thread is handed to the toolkit's thread.
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/linux/gtk_loop.h"
#include "platform/linux/ico_image.h"
#include "platform/linux/linux_parts.h"
#include "platform/tray_model.h"

namespace pemra {
extern const unsigned char kTrayIco[];
extern const std::size_t kTrayIcoSize;
}  // namespace pemra

namespace pemra::linux_backend {
namespace {

constexpr int kIconPixels = 64;
// Items made in all before the tray gives up on the host (see onRegisterWait).
constexpr int kNotifierAttempts = 3;

bool haveSessionBus() {
  const char* addr = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (addr && *addr) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  return runtime && *runtime && std::filesystem::exists(std::string(runtime) + "/bus", ec);
}

// The shared session bus connection, or null without one.
GDBusConnection* sessionBus() {
  if (!haveSessionBus()) return nullptr;
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (err) g_error_free(err);
  return bus;
}

// Whether a notifier host is there to show an indicator. Without one we show
// a system-tray icon of our own rather than the indicator library's stand-in,
// which also gives us the icon's double click.
bool notifierHostPresent(GDBusConnection* bus) {
  if (!bus) return false;
  GError* err = nullptr;
  GVariant* r = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &err);
  gboolean owned = FALSE;
  if (r) {
    g_variant_get(r, "(b)", &owned);
    g_variant_unref(r);
  }
  if (err) g_error_free(err);
  return owned;
}

class DesktopTray : public platform::TrayModel {
 public:
  DesktopTray(std::shared_ptr<platform::LogSink> log, std::chrono::milliseconds registerWait)
      : log_(std::move(log)), registerWait_(registerWait) {}
  ~DesktopTray() override { removeIconFiles(); }

  void run(std::function<void()> onReady, std::function<void()> onExit) override {
    GtkLoop& gtk = GtkLoop::instance();
    if (!gtk.initHere()) {
      log_->line("没有桌面显示，托盘图标不显示");
      plainLoop(std::move(onReady), std::move(onExit));
      return;
    }
    onExit_ = std::move(onExit);
    makeIcon();
    syncMenu();
    applyIcon();
    applyTooltip();
    {
      std::lock_guard lk(mu_);
      active_ = true;
      if (quitAsked_) gtk.invoke([this] { endLoop(); });
    }
    std::thread(std::move(onReady)).detach();
    gtk.run();
    {
      std::lock_guard lk(mu_);
      active_ = false;
    }
    dropIcon();
  }

  void quit() override {
    bool active;
    {
      std::lock_guard lk(mu_);
      quitAsked_ = true;
      active = active_;
    }
    cv_.notify_all();
    if (active) GtkLoop::instance().invoke([this] { endLoop(); });
  }

  std::span<const std::uint8_t> iconFile() const override { return {kTrayIco, kTrayIcoSize}; }

  void setIcon(std::span<const std::uint8_t> icoFile) override {
    GdkPixbuf* p = icoPicture(icoFile, kIconPixels);
    if (!p) return;  // the old picture stays
    {
      std::lock_guard lk(mu_);
      if (picture_) g_object_unref(picture_);
      picture_ = p;
    }
    onGtk([this] { applyIcon(); });
  }

  void setTooltip(const std::string& text) override {
    {
      std::lock_guard lk(mu_);
      tooltip_ = text;
    }
    onGtk([this] { applyTooltip(); });
  }

 protected:
  void menuChanged() override {
    if (syncQueued_.exchange(true)) return;
    onGtk([this] { syncMenu(); });
  }

 private:
  // ---- without a display

  void plainLoop(std::function<void()> onReady, std::function<void()> onExit) {
    std::thread(std::move(onReady)).detach();
    std::unique_lock lk(mu_);
    cv_.wait(lk, [this] { return quitAsked_; });
    lk.unlock();
    onExit();
  }

  // ---- on the toolkit's thread

  void onGtk(std::function<void()> work) {
    GtkLoop& gtk = GtkLoop::instance();
    if (gtk.onGtkThread())
      work();
    else
      gtk.invoke(std::move(work));
  }

  void endLoop() {
    if (ended_) return;
    ended_ = true;
    if (onExit_) onExit_();
    GtkLoop::instance().quit();
  }

  void makeIcon() {
    menu_ = gtk_menu_new();
    g_object_ref_sink(menu_);
    // Held while the tray runs, so that the indicator library's own look-up
    // of the connection finds it ready (which makes the start-up race below
    // much rarer).
    bus_ = sessionBus();
    if (notifierHostPresent(bus_)) {
      log_->line("托盘图标：状态通知项");
      makeIndicator();
      return;
    }
    log_->line("没有状态通知宿主，托盘图标用系统托盘");
    makeStatusIcon();
  }

  // The library registers the item with the watcher on its own and says so
  // by "connection-changed"; until then a timer runs. An item made again
  // needs a name of its own: the one before keeps its object path.
  void makeIndicator() {
    ++attempts_;
    const std::string id = attempts_ == 1 ? "pemra" : "pemra-" + std::to_string(attempts_);
    indicator_ = app_indicator_new(id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    g_signal_connect(indicator_, "connection-changed", G_CALLBACK(&DesktopTray::onConnection),
                     this);
    app_indicator_set_menu(indicator_, GTK_MENU(menu_));
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    registerTimer_ = g_timeout_add(static_cast<guint>(registerWait_.count()),
                                   &DesktopTray::onRegisterWait, this);
  }

  static void onConnection(AppIndicator*, gboolean connected, gpointer self) {
    auto* t = static_cast<DesktopTray*>(self);
    // Once registered, a host that goes away gets the library's own stand-in
    // until it comes back.
    if (t->registered_) return;
    t->stopRegisterTimer();
    if (connected) {
      t->registered_ = true;
      t->log_->line("状态通知项已在宿主登记");
      return;
    }
    t->fallBack();
  }

  // The library sometimes never asks the watcher at all: when the watcher's
  // name shows up before the library has its bus connection, it makes no
  // watcher proxy and stays without one ("connected" false), although the
  // item is exported; nothing tells us. A new item gets a new chance. A
  // watcher that does not answer the registration, or refuses it, gets a
  // system-tray icon.
  static gboolean onRegisterWait(gpointer self) {
    auto* t = static_cast<DesktopTray*>(self);
    t->registerTimer_ = 0;
    if (t->registered_ || !t->indicator_) return G_SOURCE_REMOVE;
    gboolean connected = FALSE;
    g_object_get(t->indicator_, "connected", &connected, nullptr);
    if (!connected && t->attempts_ < kNotifierAttempts && notifierHostPresent(t->bus_)) {
      t->log_->line("状态通知项没有连上宿主，重新建立");
      t->dropIndicator();
      t->makeIndicator();
      t->applyIcon();
      t->applyTooltip();
      return G_SOURCE_REMOVE;
    }
    t->fallBack();
    return G_SOURCE_REMOVE;
  }

  void fallBack() {
    log_->line("状态通知项没有在宿主登记，托盘图标改用系统托盘");
    dropIndicator();
    makeStatusIcon();
    applyIcon();
    applyTooltip();
  }

  void stopRegisterTimer() {
    if (registerTimer_) g_source_remove(registerTimer_);
    registerTimer_ = 0;
  }

  void dropIndicator() {
    stopRegisterTimer();
    if (!indicator_) return;
    g_signal_handlers_disconnect_by_data(indicator_, this);
    // Passive, it shows nothing, neither as an item nor as the library's
    // stand-in, for as long as the library's own pending calls keep it (one
    // that never started keeps it for good).
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
    indicator_ = nullptr;
  }

  void makeStatusIcon() {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    status_ = gtk_status_icon_new();
    g_signal_connect(status_, "popup-menu", G_CALLBACK(&DesktopTray::onPopup), this);
    g_signal_connect(status_, "button-press-event", G_CALLBACK(&DesktopTray::onPress), this);
    gtk_status_icon_set_visible(status_, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  void dropIcon() {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (status_) {
      gtk_status_icon_set_visible(status_, FALSE);
      g_object_unref(status_);
      status_ = nullptr;
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    dropIndicator();
    items_.clear();
    if (menu_) {
      gtk_widget_destroy(menu_);
      g_object_unref(menu_);
      menu_ = nullptr;
    }
    while (gtk_events_pending()) gtk_main_iteration();
    if (bus_) g_object_unref(bus_);
    bus_ = nullptr;
  }

  static void onPopup(GtkStatusIcon*, guint, guint, gpointer self) {
    auto* t = static_cast<DesktopTray*>(self);
    if (t->menu_) gtk_menu_popup_at_pointer(GTK_MENU(t->menu_), nullptr);
  }

  static gboolean onPress(GtkStatusIcon*, GdkEventButton* ev, gpointer self) {
    if (ev->type == GDK_2BUTTON_PRESS && ev->button == 1)
      static_cast<DesktopTray*>(self)->doubleClick();
    return FALSE;
  }

  static void onActivate(GtkMenuItem* item, gpointer self) {
    auto* t = static_cast<DesktopTray*>(self);
    if (t->syncing_) return;
    int index = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "pemra-entry"));
    t->click(index);
    // The toolkit flips check marks itself; the model's state is the truth.
    t->syncMenu();
  }

  void syncMenu() {
    syncQueued_ = false;
    if (!menu_) return;
    syncing_ = true;
    auto entries = this->entries();
    for (std::size_t i = items_.size(); i < entries.size(); ++i) {
      const auto& e = entries[i];
      GtkWidget* item = e.separator  ? gtk_separator_menu_item_new()
                        : e.checkbox ? gtk_check_menu_item_new_with_label(e.title.c_str())
                                     : gtk_menu_item_new_with_label(e.title.c_str());
      g_object_set_data(G_OBJECT(item), "pemra-entry", GINT_TO_POINTER(static_cast<int>(i)));
      markChinese(item);
      if (!e.separator)
        g_signal_connect(item, "activate", G_CALLBACK(&DesktopTray::onActivate), this);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
      items_.push_back(item);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const auto& e = entries[i];
      GtkWidget* item = items_[i];
      gtk_widget_set_visible(item, e.visible);
      if (e.separator) continue;
      if (e.title != gtk_menu_item_get_label(GTK_MENU_ITEM(item)))
        gtk_menu_item_set_label(GTK_MENU_ITEM(item), e.title.c_str());
      gtk_widget_set_tooltip_text(item, e.tooltip.empty() ? nullptr : e.tooltip.c_str());
      gtk_widget_set_sensitive(item, e.enabled);
      if (e.checkbox) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), e.checked);
    }
    syncing_ = false;
  }

  void applyIcon() {
    GdkPixbuf* p = nullptr;
    {
      std::lock_guard lk(mu_);
      if (picture_) p = GDK_PIXBUF(g_object_ref(picture_));
    }
    if (!p) return;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (status_) gtk_status_icon_set_from_pixbuf(status_, p);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (indicator_) showOnIndicator(p);
    g_object_unref(p);
  }

  // The notifier item names its icon, so the picture goes to a file of our
  // own (a new name for each picture, so that hosts notice the change).
  void showOnIndicator(GdkPixbuf* p) {
    if (iconDir_.empty()) {
      gchar* dir = g_dir_make_tmp("pemra-tray-XXXXXX", nullptr);
      if (!dir) return;
      iconDir_ = dir;
      g_free(dir);
    }
    std::string name = "pemra-tray-" + std::to_string(++iconSerial_);
    std::string path = iconDir_ + "/" + name + ".png";
    if (!gdk_pixbuf_save(p, path.c_str(), "png", nullptr, nullptr)) return;
    // A full path, not a theme path: the library's own system-tray stand-in
    // (used when the host goes away) reads past its list with a theme path.
    app_indicator_set_icon_full(indicator_, path.c_str(), "Pemra");
    if (!iconPath_.empty()) g_unlink(iconPath_.c_str());
    iconPath_ = path;
  }

  void removeIconFiles() {
    if (!iconPath_.empty()) g_unlink(iconPath_.c_str());
    if (!iconDir_.empty()) g_rmdir(iconDir_.c_str());
    if (picture_) g_object_unref(picture_);
  }

  void applyTooltip() {
    std::string text;
    {
      std::lock_guard lk(mu_);
      text = tooltip_;
    }
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (status_) gtk_status_icon_set_tooltip_text(status_, text.c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (indicator_) app_indicator_set_title(indicator_, text.c_str());
  }

  const std::shared_ptr<platform::LogSink> log_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool quitAsked_ = false;
  bool active_ = false;
  std::string tooltip_;
  GdkPixbuf* picture_ = nullptr;
  std::atomic<bool> syncQueued_{false};

  // The toolkit's thread only.
  std::function<void()> onExit_;
  bool ended_ = false;
  bool syncing_ = false;
  GtkWidget* menu_ = nullptr;
  std::vector<GtkWidget*> items_;
  AppIndicator* indicator_ = nullptr;
  GtkStatusIcon* status_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  const std::chrono::milliseconds registerWait_;
  guint registerTimer_ = 0;
  int attempts_ = 0;
  bool registered_ = false;
  std::string iconDir_, iconPath_;
  unsigned iconSerial_ = 0;
};

}  // namespace

std::unique_ptr<platform::Tray> makeTray(std::shared_ptr<platform::LogSink> log,
                                         std::chrono::milliseconds registerWait) {
  return std::make_unique<DesktopTray>(std::move(log), registerWait);
}

}  // namespace pemra::linux_backend
