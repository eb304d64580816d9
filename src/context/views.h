// What the reminder engine asks of the card panel, the badge and the tray
// menu. The engine calls these without holding stateMu; implementations never
// call back into the engine while holding their own locks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "portal/records.h"

namespace pemra {

// Whether the portal takes the token and can be reached, as every view shows it.
enum class PortalState {
  Ok,
  // A check was answered 401: until a new token is saved or the portal takes
  // this one again.
  TokenInvalid,
  // The last check did not reach the portal or got a 5xx; until the next success.
  Offline,
};

class PanelPort {
 public:
  virtual ~PanelPort() = default;
  // Refill one section ("approval", "notice", "news"); show reopens a closed card.
  virtual void panelUpdate(const std::vector<Item>& items, bool show) = 0;
  virtual void noticeUpdate(const std::vector<Item>& items, bool show) = 0;
  virtual void newsUpdate(const std::vector<Item>& items, bool show) = 0;
  // Lays the panel out again; show also puts it on the screen.
  virtual void relayout(bool show) = 0;
  virtual void panelHide() = 0;
  // Whether the panel is on the screen now (the badge's click toggles it).
  virtual bool panelVisible() { return false; }
  // Starts the panel's window task; returns at once. Called once by onReady.
  virtual void startPanel() {}
  // The portal's state changed: TokenInvalid shows, once, the card that
  // leads to the settings page; any other state takes it away.
  virtual void stateCard(PortalState) {}
  // The next refill of each of these cards says how many of its rows came
  // while pop-ups were held (0: none, the usual header).
  virtual void arrivedWhileHeld(int /*approval*/, int /*notices*/) {}
  // The shortcut setting changed: grabs the new one (or the default) in place
  // of the old. Whether the shortcut is held now.
  virtual bool hotkeyChanged() { return false; }
};

class BadgePort {
 public:
  virtual ~BadgePort() = default;
  virtual void floatUpdate(int pending, int notices) = 0;
  // Starts the badge's window task; returns at once. Called once by onReady.
  virtual void startFloat() {}
  // Shows the badge when hidden and hides it when shown (menu entry).
  virtual void floatToggle() {}
  // Raises the badge to the top of the always-on-top band again, so that a
  // panel shown after it stays below it. Must not wait for the badge's thread.
  virtual void keepOnTop() {}
  // The portal's state changed: other than Ok, a mark stands in for the counts.
  virtual void floatState(PortalState) {}
  // Pop-ups are snoozed: the badge carries a small mark.
  virtual void snoozeMark(bool /*on*/) {}
};

// What the tray menu shows of the engine, copied under stateMu. serial grows
// with every copy, so a copy that lost the race to a newer one is never drawn
// over it.
struct MenuView {
  std::uint64_t serial = 0;
  std::vector<Item> pending;  // ignored ones removed, portal order
  std::vector<Notice> notices;
  std::string lastCheck;  // the engine's last-check text
  PortalState portal = PortalState::Ok;
  // "HH:MM" until which the portal asked that pending items not be asked
  // for (Retry-After); empty without such a hold.
  std::string heldUntil;
  // The pop-up snooze, for its menu entries and the tooltip.
  bool snoozed = false;
  bool snoozedUntilResumed = false;
  platform::LocalTime snoozeEnd;
  int snoozeDaysAhead = 0;  // from today's date to snoozeEnd's
};

// What just happened; the menu chooses its last-check line and tooltip by it.
enum class MenuMoment {
  Refreshed,        // the lists changed: entries, headers and tooltip
  Checked,          // a pending-items check succeeded
  CheckedManually,  // ... and a person asked for it
  CheckFailed,      // the check failed: only the last-check line, with lastCheck
  NoticesManually,  // a notice check that rewrites the tooltip too
  Held,             // the check waits for the portal's hold: the last-check line says till when
  Snoozed,          // the snooze began or ended: its entries and the tooltip
};

class MenuPort {
 public:
  virtual ~MenuPort() = default;
  // Brings the entries, the last-check line and the tooltip up to date.
  virtual void menuUpdate(const MenuView& view, MenuMoment moment) = 0;
  // The update entries: offered with the version and its notes, or hidden.
  virtual void updateOffered(const std::string& latest, const std::string& notes) = 0;
  virtual void updateWithdrawn() = 0;
  // The update entry, shown but not clickable, says that the portal's
  // update could not be verified (why, as its tooltip).
  virtual void updateUnverified(const std::string& why) {
    (void)why;
    updateWithdrawn();
  }
};

// Stand-ins for a run without those windows.
class NoPanel : public PanelPort {
 public:
  void panelUpdate(const std::vector<Item>&, bool) override {}
  void noticeUpdate(const std::vector<Item>&, bool) override {}
  void newsUpdate(const std::vector<Item>&, bool) override {}
  void relayout(bool) override {}
  void panelHide() override {}
};

class NoBadge : public BadgePort {
 public:
  void floatUpdate(int, int) override {}
};

class NoMenu : public MenuPort {
 public:
  void menuUpdate(const MenuView&, MenuMoment) override {}
  void updateOffered(const std::string&, const std::string&) override {}
  void updateWithdrawn() override {}
};

}  // namespace pemra
