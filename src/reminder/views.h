// What the reminder engine asks of the card panel and the badge. The engine
// calls these without holding stateMu; implementations never call back into
// the engine while holding their own locks.
#pragma once

#include <vector>

#include "portal/records.h"

namespace pemra {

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

}  // namespace pemra
