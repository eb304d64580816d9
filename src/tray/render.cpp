// renderMenu: menuMu is held for the whole rewrite, stateMu only for the
// copies inside it (lock order menuMu, then stateMu). The portal's texts are
// drawn as displayItem and displayNotice give them.
#include <string>
#include <vector>

#include "tray/menu.h"
#include "util/format.h"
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

}  // namespace

void renderMenu(App& app) {
  platform::Tray& tray = *app.os.tray;
  MenuState& menu = app.menu;
  std::lock_guard menuLock(menu.menuMu);

  std::vector<Item> pending;
  std::string lastCheck;
  {
    std::lock_guard lk(app.stateMu);
    pending = app.engine.pendingList;
    lastCheck = app.engine.lastCheck;
  }
  if (!menu.pendingHdr) return;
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

  std::vector<Notice> notices;
  {
    std::lock_guard lk(app.stateMu);
    notices = app.engine.noticeList;
  }
  if (menu.noticeHdr) {
    const int m = static_cast<int>(notices.size());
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

  int noticeCount;
  {
    std::lock_guard lk(app.stateMu);
    noticeCount = static_cast<int>(app.engine.noticeList.size());
  }
  tray.setTooltip(
      format("%s · 待办 %d 条 · 公告 %d 条 · 上次 %s", "Pemra", p, noticeCount, lastCheck));
}

}  // namespace pemra
