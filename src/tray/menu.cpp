// onReady: the tray's icon and its one menu, built once; afterwards entries
// are only retitled, shown, hidden, enabled or checked. Click actions run on
// the tray's message thread; long work goes to a named guarded task.
#include "tray/menu.h"

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/log.h"
#include "config/config.h"
#include "context/quit.h"
#include "context/version.h"
#include "portal/links.h"
#include "reminder/moment.h"
#include "reminder/notices.h"
#include "reminder/refresh.h"
#include "reminder/schedule.h"

namespace pemra {
namespace {

constexpr const char* kTokenPagePath = "/portal/app-token.html";

struct SnoozeEntry {
  SnoozeChoice choice;
  const char* title;
};
constexpr SnoozeEntry kSnoozeMenu[kSnoozeChoices] = {
    {SnoozeChoice::OneHour, "暂停弹出：1 小时"},
    {SnoozeChoice::TomorrowMorning, "暂停弹出：到明天 08:00"},
    {SnoozeChoice::UntilResumed, "暂停弹出：直到我恢复"},
};

// A hook that is not wired does nothing.
template <typename F, typename... A>
void callHook(const F& hook, A&&... args) {
  if (hook) hook(std::forward<A>(args)...);
}

void openItem(App& app, std::size_t i) {
  std::string url;
  {
    std::lock_guard lk(app.stateMu);
    const EngineState& st = app.engine;
    std::string key = i < st.pendingKeys.size() ? st.pendingKeys[i] : std::string();
    for (const Item& it : st.pendingList)
      if (itemKey(it) == key) {
        url = it.URL;
        break;
      }
  }
  if (!url.empty()) openURL(app.links, *app.os.shell, *app.os.processes, app.tasks, url);
}

void ignoreSlot(App& app, std::size_t i) {
  std::string key;
  {
    std::lock_guard lk(app.stateMu);
    if (i < app.engine.pendingKeys.size()) key = app.engine.pendingKeys[i];
  }
  if (key.empty()) return;
  ignoreItem(app, key);
  app.tasks.safeGo("refresh-after-ignore", [&app] { refresh(app, true); });
}

void openNotice(App& app, std::size_t i) {
  std::int64_t id = 0;
  std::string url;
  {
    std::lock_guard lk(app.stateMu);
    const auto& list = app.engine.noticeList;
    if (i < list.size()) id = list[i].ID;
    for (const Notice& n : list)
      if (n.ID == id) {
        url = n.URL;
        break;
      }
  }
  if (id == 0 || url.empty()) return;
  openURL(app.links, *app.os.shell, *app.os.processes, app.tasks, url);
  app.tasks.safeGo("notice-read", [&app, id] { markNoticeRead(app, id); });
}

void toggleAutostart(App& app, platform::TrayEntry e) {
  platform::Tray& tray = *app.os.tray;
  bool on = !tray.checked(e);
  callHook(app.hooks.setAutostart, on);
  // The mark follows the click whatever the registration did.
  tray.setChecked(e, on);
}

void skipVersion(App& app) {
  callHook(app.hooks.skipPendingVersion);
  std::lock_guard menuLock(app.menu.menuMu);
  if (app.menu.updateItem) app.os.tray->hide(*app.menu.updateItem);
  if (app.menu.skipItem) app.os.tray->hide(*app.menu.skipItem);
}

void openLogFolder(App& app) {
  auto started = app.os.processes->start(app.os.shell->folderOpener(configDir(*app.os.system)));
  if (!started) logf("打开日志目录失败: %v", started.error());
}

// Adds the entries top to bottom; each gets its initial state right away.
class MenuBuilder {
 public:
  explicit MenuBuilder(App& app) : app_(app), tray_(*app.os.tray) {}

  platform::TrayEntry add(const std::string& title, const std::string& tooltip,
                          std::function<void()> action = {}, bool disabled = false,
                          bool hidden = false) {
    platform::TrayEntry e = tray_.addEntry(title, tooltip);
    finish(e, std::move(action), disabled, hidden);
    return e;
  }
  platform::TrayEntry addCheckbox(const std::string& title, const std::string& tooltip,
                                  bool checked, std::function<void()> action) {
    platform::TrayEntry e = tray_.addCheckbox(title, tooltip, checked);
    finish(e, std::move(action), false, false);
    return e;
  }
  void separator() { tray_.addSeparator(); }
  // Runs on the tray's thread, directly.
  std::function<void()> direct(std::function<void(App&)> f) {
    return [&app = app_, f = std::move(f)] { f(app); };
  }
  // Runs on its own named guarded task, so the click returns at once.
  std::function<void()> task(std::string name, std::function<void(App&)> f) {
    return [&app = app_, name = std::move(name), f = std::move(f)] {
      app.tasks.safeGo(name, [&app, f] { f(app); });
    };
  }

 private:
  void finish(platform::TrayEntry e, std::function<void()> action, bool disabled, bool hidden) {
    if (disabled) tray_.disable(e);
    if (hidden) tray_.hide(e);
    if (action) tray_.onClick(e, std::move(action));
  }

  App& app_;
  platform::Tray& tray_;
};

}  // namespace

void buildMenu(App& app) {
  platform::Tray& tray = *app.os.tray;
  OutsideHooks& hooks = app.hooks;
  tray.setIcon(tray.iconFile());
  tray.onDoubleClick([&app] { callHook(app.hooks.openSetupPage); });
  tray.setTooltip("Pemra · 正在启动…");

  bool updatesOn, badgeFree;
  std::optional<bool> autostartForced;
  {
    std::lock_guard lk(app.stateMu);
    updatesOn = !app.policy.updatesOff.value_or(false);
    badgeFree = !app.policy.badgeOn;
    autostartForced = app.policy.autostartOn;
  }
  MenuBuilder b(app);
  MenuState built;
  built.pendingHdr = b.add("正在检查…", "", {}, true);
  built.lastCheckItem = b.add("还没检查", "", {}, true);
  b.separator();
  for (std::size_t i = 0; i < kItemSlots; ++i)
    built.itemSlots[i] = b.add("—", "", b.direct([i](App& a) { openItem(a, i); }), false, true);
  built.ignoreHint =
      b.add("不想被提醒的，点下面", "忽略后源系统照常办，只是这里不再提醒", {}, true, true);
  for (std::size_t i = 0; i < kItemSlots; ++i)
    built.ignoreSlots[i] = b.add("✕ 忽略", "以后同步到这条也不再提醒；源系统里照常办",
                                 b.direct([i](App& a) { ignoreSlot(a, i); }), false, true);
  b.separator();
  built.noticeHdr = b.add("通知公告", "只看未读，读过的不会再提", {}, true);
  for (std::size_t i = 0; i < kNoticeSlots; ++i)
    built.noticeSlots[i] = b.add("—", "", b.direct([i](App& a) { openNotice(a, i); }), false, true);
  b.separator();
  b.add("立即检查", "马上去问一次", b.task("refresh-manual", [](App& a) { refresh(a, true); }));
  b.add("恢复全部忽略的提醒", "把之前忽略的待办重新纳入提醒",
        b.task("clear-ignore", [](App& a) { clearIgnored(a); }));
  b.add("显示/隐藏桌面悬浮图标", "带红色数字的校徽图标",
        b.direct([](App& a) { a.badge->floatToggle(); }), false, !badgeFree);
  b.add("显示提示面板", "右下角的待办小卡片", b.direct([](App& a) {
    logf("菜单打开面板");
    openAllCards(a);
  }));
  // While snoozed only the resume entry shows; the menu and the badge still update.
  const bool snoozed = snoozeView(app).on;
  std::array<platform::TrayEntry, kSnoozeChoices> snoozeSlots{};
  for (std::size_t i = 0; i < kSnoozeChoices; ++i) {
    const SnoozeChoice choice = kSnoozeMenu[i].choice;
    snoozeSlots[i] =
        b.add(kSnoozeMenu[i].title, "这段时间有新的也不自动弹出，托盘和悬浮图标照常更新",
              b.direct([choice](App& a) { snoozePopups(a, choice); }), false, snoozed);
  }
  built.snoozeSlots = snoozeSlots;
  built.resumeItem =
      b.add("恢复弹出", "", b.direct([](App& a) { resumePopups(a); }), false, !snoozed);
  auto settingsPage = b.direct([](App& a) { callHook(a.hooks.openSetupPage); });
  b.add("提示规则（弹窗/显示时长）", "设置什么时候弹、弹多久", settingsPage);
  b.add("设置令牌 / 更换令牌", "打开本机设置页", settingsPage);
  std::string tokenPage = app.links.portalBase + kTokenPagePath;
  b.add("打开令牌申请页面", tokenPage, b.direct([tokenPage](App& a) {
    openURL(a.links, *a.os.shell, *a.os.processes, a.tasks, tokenPage);
  }));
  bool autostartOn = hooks.autostartEnabled ? hooks.autostartEnabled() : false;
  // The handle is known only once the entry exists; the action reads it then.
  auto autostart = std::make_shared<platform::TrayEntry>(-1);
  *autostart = b.addCheckbox("开机自动启动", "登录 Windows 后自动运行", autostartOn,
                             b.direct([autostart](App& a) { toggleAutostart(a, *autostart); }));
  built.autostartItem = *autostart;
  // Decided by policy: shown as it is, not to be changed here.
  if (autostartForced) tray.disable(*autostart);
  b.separator();
  built.updateItem =
      b.add("检查更新", "有新版本会提示，点一下就能升",
            b.task("apply-update", [](App& a) { callHook(a.hooks.applyUpdate); }), false, true);
  b.add("打开日志文件夹", "升级出问题时，把这里的 app.log 发给我",
        b.task("open-logdir", [](App& a) { openLogFolder(a); }));
  b.add("手动下载最新安装包", "自动更新不顺时，用这个直接下安装包",
        b.task("manual-dl", [](App& a) { callHook(a.hooks.manualDownload); }), false, !updatesOn);
  built.skipItem = b.add("这个版本以后再说", "跳过这个版本，下次出新版再提示",
                         b.direct([](App& a) { skipVersion(a); }), false, true);
  // Self-update turned off by policy: its entries stay out of sight.
  b.add(format("检查更新（当前 %s）", appVersion), "马上问一次有没有新版本",
        b.task("update-manual", [](App& a) { callHook(a.hooks.checkUpdate, true); }), false,
        !updatesOn);
  b.add(format("版本 %s（%s）", appVersion, buildDate), "", {}, true);
  b.add("退出", "关掉Pemra", b.direct([](App& a) { quitApp(a); }));

  std::lock_guard menuLock(app.menu.menuMu);
  MenuState& m = app.menu;
  m.pendingHdr = built.pendingHdr;
  m.lastCheckItem = built.lastCheckItem;
  m.itemSlots = built.itemSlots;
  m.ignoreHint = built.ignoreHint;
  m.ignoreSlots = built.ignoreSlots;
  m.noticeHdr = built.noticeHdr;
  m.noticeSlots = built.noticeSlots;
  m.snoozeSlots = built.snoozeSlots;
  m.resumeItem = built.resumeItem;
  m.autostartItem = built.autostartItem;
  m.updateItem = built.updateItem;
  m.skipItem = built.skipItem;
}

void onReady(App& app) {
  // Nothing escapes to the tray's task: the tray keeps running with what was built.
  try {
    buildMenu(app);
    startMoment(app);
    startSchedule(app);
  } catch (const std::exception& e) {
    logf("onReady 崩溃: %v", e.what());
  } catch (...) {
    logf("onReady 崩溃: %v", "unknown exception");
  }
}

}  // namespace pemra
