// The tray menu as the engine's MenuPort: every text of the entries, the
// last-check line and the tooltip is made here. menuMu is held for each whole
// update; the engine's state arrives as a copy, so no other lock is taken.
// The portal's texts are drawn as displayItem and displayNotice give them.
#include <memory>
#include <string>
#include <vector>

#include "reminder/refresh.h"
#include "tray/menu.h"
#include "tray/state_icon.h"
#include "util/format.h"
#include "util/time_text.h"
#include "util/utf.h"

namespace pemra {
namespace {

std::string itemTitle(const Item& it) {
  std::string text = it.Title;
  if (!it.SourceName.empty() && it.Source != "approval") text = "[" + it.SourceName + "] " + text;
  if (!it.Applicant.empty()) text += " · " + it.Applicant;
  return runeCut(text, kItemTitleCut);
}

std::string pendingHeader(int p) {
  if (p == 0) return "现在没有等你审批的单";
  if (p <= kItemSlots) return format("待你审批 %d 条", p);
  return format("待你审批 %d 条（只列前 %d 条）", p, kItemSlots);
}

std::string noticeHeader(int m) {
  if (m == 0) return "通知公告 · 没有未读";
  if (m <= kNoticeSlots) return format("通知公告 · %d 条未读", m);
  return format("通知公告 · %d 条未读（列前 %d 条）", m, kNoticeSlots);
}

// The first line and the tooltip while the portal refuses the token or cannot
// be reached; the token's text is the one its check reports.
std::string stateLine(PortalState s) {
  return s == PortalState::TokenInvalid ? "令牌无效或已撤销，请重新设置"
                                        : "连不上门户，稍后自动重试";
}

// Over what the lists say: the state's first line and tooltip; menuMu held.
void showState(platform::Tray& tray, MenuState& menu, PortalState s) {
  if (s == PortalState::Ok) return;
  if (menu.pendingHdr) tray.setTitle(*menu.pendingHdr, stateLine(s));
  tray.setTooltip(format("%s · %s", "Pemra", stateLine(s)));
}

// The snooze as the tooltip and the resume entry say it.
std::string snoozeText(const MenuView& view) {
  if (view.snoozedUntilResumed) return "已暂停弹出";
  const platform::LocalTime& e = view.snoozeEnd;
  return "暂停弹出到 " + laterText(view.snoozeDaysAhead, e.year, e.month, e.day, e.hour, e.minute);
}

// The tooltip's first part: the program, and the snooze while there is one.
std::string tipHead(const MenuView& view) {
  return view.snoozed ? "Pemra · " + snoozeText(view) : "Pemra";
}

// The snooze entries while pop-ups come, the resume entry while they are
// snoozed; menuMu held.
void showSnooze(platform::Tray& tray, MenuState& menu, const MenuView& view) {
  if (menu.snoozeSlots) {
    for (platform::TrayEntry e : *menu.snoozeSlots) {
      if (view.snoozed)
        tray.hide(e);
      else
        tray.show(e);
    }
  }
  if (!menu.resumeItem) return;
  if (!view.snoozed) {
    tray.hide(*menu.resumeItem);
    return;
  }
  tray.setEntryTooltip(*menu.resumeItem, snoozeText(view));
  tray.show(*menu.resumeItem);
}

// The entries, both headers and the tooltip from view; menuMu held.
void rewriteEntries(platform::Tray& tray, MenuState& menu, const MenuView& view) {
  const std::vector<Item>& pending = view.pending;
  const int p = static_cast<int>(pending.size());

  for (int i = 0; i < kItemSlots; ++i) {
    platform::TrayEntry e = menu.itemSlots[static_cast<std::size_t>(i)];
    if (i >= p) {
      tray.hide(e);
      continue;
    }
    const Item it = displayItem(pending[static_cast<std::size_t>(i)]);
    tray.setTitle(e, itemTitle(it));
    tray.setEntryTooltip(e, format("%s · %s · %s", it.FlowName, it.NodeName, it.CreatedAt));
    tray.show(e);
    tray.enable(e);
  }

  if (menu.ignoreHint) {
    if (p > 0) {
      tray.setTitle(*menu.ignoreHint, "不想被提醒的，点下面「✕ 忽略」");
      tray.show(*menu.ignoreHint);
    } else {
      tray.hide(*menu.ignoreHint);
    }
    for (int i = 0; i < kItemSlots; ++i) {
      platform::TrayEntry e = menu.ignoreSlots[static_cast<std::size_t>(i)];
      if (i >= p) {
        tray.hide(e);
        continue;
      }
      tray.setTitle(e, "✕ 忽略：" + runeCut(displayLine(pending[static_cast<std::size_t>(i)].Title),
                                            kIgnoreTitleCut));
      tray.setEntryTooltip(e, "以后同步到这条也不再提醒；源系统里照常办");
      tray.show(e);
      tray.enable(e);
    }
  }

  const std::vector<Notice>& notices = view.notices;
  const int m = static_cast<int>(notices.size());
  if (menu.noticeHdr) {
    tray.setTitle(*menu.noticeHdr, noticeHeader(m));
    for (int i = 0; i < kNoticeSlots; ++i) {
      platform::TrayEntry e = menu.noticeSlots[static_cast<std::size_t>(i)];
      if (i >= m) {
        tray.hide(e);
        continue;
      }
      const Notice n = displayNotice(notices[static_cast<std::size_t>(i)]);
      tray.setTitle(e, runeCut(n.Title, kNoticeTitleCut));
      tray.setEntryTooltip(e, format("%s · %s", n.DeptName, n.PublishedAt));
      tray.show(e);
      tray.enable(e);
    }
  }

  tray.setTitle(*menu.pendingHdr, pendingHeader(p));
  tray.setTooltip(
      format("%s · 待办 %d 条 · 公告 %d 条 · 上次 %s", tipHead(view), p, m, view.lastCheck));
}

class TrayMenu : public MenuPort {
 public:
  explicit TrayMenu(App& app) : app_(app) {}

  void menuUpdate(const MenuView& view, MenuMoment moment) override {
    platform::Tray& tray = *app_.os.tray;
    MenuState& menu = app_.menu;
    std::lock_guard menuLock(menu.menuMu);
    if (view.serial < menu.shownSerial) return;
    menu.shownSerial = view.serial;
    const int p = static_cast<int>(view.pending.size());
    const int m = static_cast<int>(view.notices.size());
    showSnooze(tray, menu, view);
    if (moment == MenuMoment::Snoozed) {
      tray.setTooltip(
          format("%s · 待办 %d 条 · 公告 %d 条 · 上次 %s", tipHead(view), p, m, view.lastCheck));
      showState(tray, menu, view.portal);
      return;
    }
    const bool stateChanged = menu.pendingHdr && view.portal != menu.shownPortal;
    if (stateChanged) setStateIcon(view.portal);
    if (moment == MenuMoment::CheckFailed || moment == MenuMoment::Held) {
      // A state that ends puts back the first line and tooltip of the lists.
      if (stateChanged) rewriteEntries(tray, menu, view);
      showState(tray, menu, view.portal);
      setLastCheck(moment == MenuMoment::Held && !view.heldUntil.empty()
                       ? format("门户要求暂缓 · %s 后再检查", view.heldUntil)
                       : view.lastCheck);
      return;
    }
    if (menu.pendingHdr) rewriteEntries(tray, menu, view);
    switch (moment) {
      case MenuMoment::Checked:
        setLastCheck(format("上次检查 %s · 共 %d 条", view.lastCheck, p));
        break;
      case MenuMoment::CheckedManually:
        setLastCheck(format("上次检查 %s · 共 %d 条", view.lastCheck, p));
        tray.setTooltip(format("%s · 待办 %d 条 · 刚检查过 %s", tipHead(view), p, view.lastCheck));
        setLastCheck(p > 0 ? format("刚检查过 %s · 共 %d 条", view.lastCheck, p)
                           : "刚检查过 " + view.lastCheck + " · 现在没有等你处理的");
        break;
      case MenuMoment::NoticesManually:
        tray.setTooltip(format("%s · 待办 %d 条 · 未读公告 %d 条", tipHead(view), p, m));
        break;
      case MenuMoment::Refreshed:
      case MenuMoment::CheckFailed:
      case MenuMoment::Held:
      case MenuMoment::Snoozed:
        break;
    }
    showState(tray, menu, view.portal);
  }

  void updateOffered(const std::string& latest, const std::string& notes) override {
    platform::Tray& tray = *app_.os.tray;
    MenuState& menu = app_.menu;
    std::lock_guard lk(menu.menuMu);
    if (menu.updateItem) {
      // The version and the notes are the portal's texts.
      tray.setTitle(*menu.updateItem, format("⬆ 立即更新到 %s", displayLine(latest)));
      tray.setEntryTooltip(*menu.updateItem, displayLines(notes));
      tray.show(*menu.updateItem);
      tray.enable(*menu.updateItem);
    }
    if (menu.skipItem) tray.show(*menu.skipItem);
  }

  void updateUnverified(const std::string& why) override {
    platform::Tray& tray = *app_.os.tray;
    MenuState& menu = app_.menu;
    std::lock_guard lk(menu.menuMu);
    if (menu.updateItem) {
      tray.setTitle(*menu.updateItem, "⚠ 更新无法验证，未下载");
      tray.setEntryTooltip(*menu.updateItem, why);
      tray.show(*menu.updateItem);
      tray.disable(*menu.updateItem);
    }
    if (menu.skipItem) tray.hide(*menu.skipItem);
  }

  void updateWithdrawn() override {
    platform::Tray& tray = *app_.os.tray;
    MenuState& menu = app_.menu;
    std::lock_guard lk(menu.menuMu);
    if (menu.updateItem) tray.hide(*menu.updateItem);
    if (menu.skipItem) tray.hide(*menu.skipItem);
  }

 private:
  // The icon of the state: the program's own, or with the state's mark; menuMu held.
  void setStateIcon(PortalState s) {
    platform::Tray& tray = *app_.os.tray;
    MenuState& menu = app_.menu;
    menu.shownPortal = s;
    if (s == PortalState::Ok) {
      tray.setIcon(tray.iconFile());
      return;
    }
    std::vector<std::uint8_t>& icon =
        s == PortalState::TokenInvalid ? menu.tokenIcon : menu.offlineIcon;
    if (icon.empty()) icon = markedIcon(tray.iconFile(), markOf(s));
    // Without a picture it can mark, the icon stays as it is; the texts still say so.
    if (!icon.empty()) tray.setIcon(icon);
  }

  // menuMu held.
  void setLastCheck(const std::string& title) {
    if (app_.menu.lastCheckItem) app_.os.tray->setTitle(*app_.menu.lastCheckItem, title);
  }

  App& app_;
};

}  // namespace

std::unique_ptr<MenuPort> makeTrayMenu(App& app) { return std::make_unique<TrayMenu>(app); }

void renderMenu(App& app) { app.menuPort->menuUpdate(menuView(app), MenuMoment::Refreshed); }

}  // namespace pemra
