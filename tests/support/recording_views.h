// Panel and badge stand-ins that record what they were asked, for the engine,
// menu, settings-server and panel tests. A badge call can be held at a gate,
// which keeps a check "running" for as long as a test needs.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "context/views.h"

namespace pemra::test {

// A portal state's name in recorded calls.
inline const char* stateName(PortalState s) {
  switch (s) {
    case PortalState::Ok:
      return "ok";
    case PortalState::TokenInvalid:
      return "token";
    case PortalState::Offline:
      return "offline";
  }
  return "";
}

struct PanelCall {
  std::string what;  // "approval", "notice", "news", "relayout", "hide", "state:<name>"
  std::vector<Item> items;
  bool flag = false;
};

class RecordingPanel : public PanelPort {
 public:
  void panelUpdate(const std::vector<Item>& items, bool show) override {
    add({"approval", items, show});
  }
  void noticeUpdate(const std::vector<Item>& items, bool show) override {
    add({"notice", items, show});
  }
  void newsUpdate(const std::vector<Item>& items, bool show) override {
    add({"news", items, show});
  }
  void relayout(bool show) override { add({"relayout", {}, show}); }
  void panelHide() override { add({"hide", {}, false}); }
  void startPanel() override { add({"start", {}, false}); }
  void stateCard(PortalState s) override { add({std::string("state:") + stateName(s), {}, false}); }
  bool hotkeyChanged() override {
    add({"hotkey", {}, false});
    return hotkeyHeld;
  }
  std::atomic<bool> hotkeyHeld{true};  // what hotkeyChanged answers
  // The states handed to stateCard, in order.
  std::vector<std::string> states() const {
    std::vector<std::string> out;
    for (const auto& c : calls())
      if (c.what.starts_with("state:")) out.push_back(c.what.substr(6));
    return out;
  }
  void arrivedWhileHeld(int approval, int notices) override {
    std::lock_guard lk(mu_);
    arrived_.push_back({approval, notices});
  }
  // What each refill after a held pop-up was told had arrived meanwhile.
  std::vector<std::pair<int, int>> arrived() const {
    std::lock_guard lk(mu_);
    return arrived_;
  }

  std::vector<PanelCall> calls() const {
    std::lock_guard lk(mu_);
    return calls_;
  }
  // Only the refills of the three sections, in order.
  std::vector<PanelCall> fills() const {
    std::vector<PanelCall> out;
    for (auto& c : calls())
      if (c.what == "approval" || c.what == "notice" || c.what == "news") out.push_back(c);
    return out;
  }
  int count(const std::string& what) const {
    int n = 0;
    for (const auto& c : calls())
      if (c.what == what) ++n;
    return n;
  }
  // The panel was shown (relayout(true)) this many times.
  int shown() const {
    int n = 0;
    for (const auto& c : calls())
      if (c.what == "relayout" && c.flag) ++n;
    return n;
  }
  void clear() {
    std::lock_guard lk(mu_);
    calls_.clear();
  }
  std::function<void(const PanelCall&)> onCall;  // set before use; may throw

 private:
  void add(PanelCall c) {
    {
      std::lock_guard lk(mu_);
      calls_.push_back(c);
    }
    if (onCall) onCall(c);
  }
  mutable std::mutex mu_;
  std::vector<PanelCall> calls_;
  std::vector<std::pair<int, int>> arrived_;
};

class RecordingBadge : public BadgePort {
 public:
  void floatUpdate(int pending, int notices) override {
    std::unique_lock lk(mu_);
    updates_.push_back({pending, notices});
    if (holdNext_) {
      holdNext_ = false;
      held_ = true;
      cv_.notify_all();
      cv_.wait(lk, [this] { return !held_; });
    }
  }
  void startFloat() override { ++starts; }
  void floatToggle() override { ++toggles; }
  void keepOnTop() override { ++raised; }
  void floatState(PortalState s) override {
    std::lock_guard lk(mu_);
    states_.push_back(stateName(s));
  }
  std::vector<std::string> states() const {
    std::lock_guard lk(mu_);
    return states_;
  }
  void snoozeMark(bool on) override { marked = on; }

  // The next floatUpdate waits inside until release().
  void holdNext() {
    std::lock_guard lk(mu_);
    holdNext_ = true;
  }
  // False when no call arrived in time (the check never got that far).
  bool waitHeld() {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, std::chrono::seconds(20), [this] { return held_; });
  }
  void release() {
    std::lock_guard lk(mu_);
    held_ = false;
    cv_.notify_all();
  }
  std::vector<std::pair<int, int>> updates() const {
    std::lock_guard lk(mu_);
    return updates_;
  }
  std::atomic<int> starts{0}, toggles{0}, raised{0};
  std::atomic<bool> marked{false};

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool holdNext_ = false, held_ = false;
  std::vector<std::pair<int, int>> updates_;
  std::vector<std::string> states_;
};

}  // namespace pemra::test
