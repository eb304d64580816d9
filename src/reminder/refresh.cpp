// The pending-items check. stateMu is held only for copies and updates, never
// across the portal request, the views or the tray; menuMu is taken only with
// stateMu released.
#include "reminder/refresh.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <unordered_set>

#include "app/log.h"
#include "context/settings.h"
#include "portal/portal_api.h"
#include "reminder/gates.h"
#include "reminder/moment.h"
#include "reminder/notices.h"
#include "util/scope_exit.h"
#include "util/time_text.h"
#include "util/utf.h"

namespace pemra {
namespace {

// Runs on every way out of a check, a crash included: the check is over, and
// a manual request that came meanwhile gets its one follow-up.
void finishRefresh(App& app) noexcept {
  try {
    {
      std::lock_guard lk(app.stateMu);
      app.engine.refreshing = false;
    }
    bool again = true;
    if (app.engine.refreshAgain.compare_exchange_strong(again, false))
      app.tasks.safeGo("refresh-again", [&app] { refresh(app, true); });
  } catch (const std::exception& e) {
    logf("检查收尾失败: %v", e.what());
  } catch (...) {
    logf("检查收尾失败: %v", "unknown exception");
  }
}

struct CheckOutcome {
  std::vector<Item> newItems;
  int kept = 0;
  int ignored = 0;
  bool save = false;   // Seen or LastNotify changed
  bool daily = false;  // newItems is the whole list of the daily reminder
};

// Steps under stateMu for a successful fetch.
CheckOutcome applyPending(Config& cfg, EngineState& st, const std::vector<Item>& list,
                          const platform::LocalTime& now) {
  CheckOutcome out;
  std::vector<std::string> oldSeen = cfg.Seen.value_or(std::vector<std::string>{});
  std::unordered_set<std::string> seen(oldSeen.begin(), oldSeen.end());
  for (const Item& it : list)
    if (!seen.contains(it.SN)) out.newItems.push_back(it);

  // Once a day the whole list reminds again, even when nothing is unseen;
  // not in quiet hours or on a quiet weekend, so it comes at the first free check.
  std::string today = dateText(now.year, now.month, now.day);
  if (out.newItems.empty() && !list.empty() && cfg.LastNotify != today &&
      !quietNow(momentRulesOf(cfg), now)) {
    out.newItems = list;
    out.daily = true;
  }

  std::vector<std::string> sns;
  sns.reserve(list.size());
  for (const Item& it : list) sns.push_back(it.SN);
  bool seenChanged = oldSeen != sns;
  cfg.Seen = std::move(sns);
  if (!out.newItems.empty()) cfg.LastNotify = today;

  std::vector<Item> kept;
  std::vector<std::string> keys;
  for (const Item& it : list) {
    std::string key = itemKey(it);
    if (std::find(cfg.Ignored.begin(), cfg.Ignored.end(), key) != cfg.Ignored.end()) continue;
    kept.push_back(it);
    keys.push_back(std::move(key));
  }
  st.pendingList = std::move(kept);
  st.pendingKeys = std::move(keys);
  out.kept = static_cast<int>(st.pendingList.size());
  out.ignored = static_cast<int>(list.size()) - out.kept;

  st.lastCheck = hourMinuteText(now.hour, now.minute);
  out.save = seenChanged || !out.newItems.empty();
  return out;
}

int noticeCount(App& app) {
  std::lock_guard lk(app.stateMu);
  return static_cast<int>(app.engine.noticeList.size());
}

}  // namespace

std::string itemKey(const Item& item) {
  return (item.Source.empty() ? std::string("approval") : item.Source) + ":" + item.SN;
}

std::string lastCheckText(App& app) {
  std::lock_guard lk(app.stateMu);
  return app.engine.lastCheck;
}

MenuView menuView(App& app) {
  SnoozeView snooze = snoozeView(app);
  std::lock_guard lk(app.stateMu);
  MenuView view{++app.engine.menuSerial, app.engine.pendingList,    app.engine.noticeList,
                app.engine.lastCheck,    app.engine.portal.state(), pendingHoldText(app)};
  view.snoozed = snooze.on;
  view.snoozedUntilResumed = snooze.untilResumed;
  view.snoozeEnd = snooze.end;
  view.snoozeDaysAhead = snooze.daysAhead;
  return view;
}

void pushMenu(App& app, MenuMoment moment) { app.menuPort->menuUpdate(menuView(app), moment); }

void startManualCheck(App& app) {
  app.tasks.safeGo("refresh-manual", [&app] { refresh(app, true); });
}

std::string currentToken(App& app) {
  std::lock_guard lk(app.stateMu);
  return app.cfg.Token;
}

void refresh(App& app, bool manual) {
  {
    std::lock_guard lk(app.stateMu);
    if (app.engine.refreshing) {
      // A scheduled request meeting a running check is simply dropped.
      if (manual) app.engine.refreshAgain.exchange(true);
      return;
    }
    app.engine.refreshing = true;
  }
  ScopeExit cleanup([&app] { finishRefresh(app); });

  // The portal asked to wait: nothing is sent, the last-check line says till when.
  CheckTicket ticket = beginCheck(app, CheckKind::Pending);
  if (!ticket.go) {
    if (manual) logf("待办检查暂缓中：门户要求 %s 之后再试", clockText(app, ticket.heldUntil));
    pushMenu(app, MenuMoment::Held);
    return;
  }
  ReplyNote note;
  auto fetched = fetchPending(*app.portalClient, app.links.portalBase, currentToken(app), &note);
  platform::LocalTime now = app.os.clock->local(app.os.clock->now());
  endCheck(app, ticket, note, fetched ? nullptr : &fetched.error());

  if (!fetched) {
    logf("检查失败: %v", fetched.error());
    // The error may be the portal's own text; it is drawn in the menu, the
    // tooltip and the status card.
    std::string text = "检查失败：" + runeCut(displayLine(fetched.error()), kFailureTextCut);
    bool held;
    {
      std::lock_guard lk(app.stateMu);
      app.engine.lastCheck = text;
      held = !pendingHoldText(app).empty();
    }
    pushMenu(app, held ? MenuMoment::Held : MenuMoment::CheckFailed);
    return;
  }

  CheckOutcome out;
  changeSettings(app, [&](Config& cfg) {
    out = applyPending(cfg, app.engine, *fetched, now);
    return out.save;
  });
  logf("检查完成：%d 条待办（忽略 %d 条），新增 %d", out.kept, out.ignored,
       static_cast<int>(out.newItems.size()));

  notifyNew(app, out.newItems, out.daily);
  app.badge->floatUpdate(out.kept, noticeCount(app));
  pushMenu(app, manual ? MenuMoment::CheckedManually : MenuMoment::Checked);
  if (!manual) return;

  logf("手动检查：%d 条", out.kept);
  showAllCards(app);
}

void armHideTimer(App& app, std::int64_t autoHideSec) {
  // A timer longer than any session; keeps the milliseconds from overflowing.
  constexpr std::int64_t kLongest = std::int64_t{365} * 24 * 3600;
  std::unique_ptr<OneShotTimer> old;
  {
    std::lock_guard lk(app.stateMu);
    old = std::move(app.engine.hideTimer);
    if (old) old->cancel();
    const std::uint64_t armed = ++app.engine.hideArmed;
    if (autoHideSec > 0) {
      auto after = std::chrono::seconds(std::min(autoHideSec, kLongest));
      // The timer only hands the hiding on: it may wait for the panel's
      // window, and the timers share one thread.
      app.engine.hideTimer = std::make_unique<OneShotTimer>(
          *app.os.clock, std::chrono::duration_cast<std::chrono::milliseconds>(after),
          [&app, armed] {
            app.tasks.safeGo("auto-hide", [&app, armed] {
              {
                std::lock_guard lk(app.stateMu);
                if (app.engine.hideArmed != armed) return;  // a newer pop-up has its own
              }
              app.panel->panelHide();
            });
          });
    }
  }
  // Dropped outside the lock: a firing timer may still be starting its task.
  old.reset();
}

void notifyNew(App& app, const std::vector<Item>& newItems, bool daily) {
  std::vector<Item> pending;
  std::string popupOn;
  std::int64_t autoHide = 0;
  {
    std::lock_guard lk(app.stateMu);
    pending = app.engine.pendingList;
    popupOn = app.cfg.PopupOn;
    autoHide = app.cfg.AutoHideSec;
  }
  // What arrived, should a held pop-up wait for the moment.
  Arrivals arrived;
  if (!daily)
    for (const Item& it : newItems) arrived.items.insert(it.SN);
  if (pending.empty()) {
    app.panel->panelUpdate({}, false);
    if (popupNow(app, false, arrived) == PopupNow::Digest) popUpAll(app);
    return;
  }
  bool remind;
  if (popupOn == "never") {
    remind = false;
  } else if (popupOn == "new_approval") {
    // Only items of the approval system by name; an empty source does not count.
    remind = std::any_of(newItems.begin(), newItems.end(),
                         [](const Item& it) { return it.Source == "approval"; });
  } else {
    remind = !newItems.empty();
  }
  // Held while the user is busy, in quiet hours or snoozed; a free moment
  // after a hold brings one pop-up of all cards.
  if (popupNow(app, remind, arrived) == PopupNow::No) return;
  showAllCardsForce(app, true);
  armHideTimer(app, autoHide);
}

void ignoreItem(App& app, const std::string& key) {
  if (key.empty() || key == ":") return;
  bool added = false;
  changeSettings(app, [&](Config& cfg) {
    added = std::find(cfg.Ignored.begin(), cfg.Ignored.end(), key) == cfg.Ignored.end();
    if (added) cfg.Ignored.push_back(key);
    return added;
  });
  if (!added) return;
  logf("已忽略提醒 %s", key);
  refresh(app, true);
}

void clearIgnored(App& app) {
  int count = 0;
  changeSettings(app, [&](Config& cfg) {
    count = static_cast<int>(cfg.Ignored.size());
    cfg.Ignored.clear();
    return true;
  });
  logf("恢复全部忽略（%d 条）", count);
  refresh(app, true);
}

}  // namespace pemra
