// The reminder engine's state: what the last checks found and what the views
// were last given. Every field is guarded by App::stateMu except refreshAgain,
// which is an atomic flag of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "portal/records.h"
#include "reminder/moment.h"
#include "util/timer.h"

namespace pemra {

struct EngineState {
  // Pending items of the last successful check, ignored ones removed, portal order.
  std::vector<Item> pendingList;
  // The ignore key of each entry of pendingList, same order and length.
  std::vector<std::string> pendingKeys;
  std::string lastCheck = "还没检查";
  // Counts the copies handed to the tray menu (MenuView::serial).
  std::uint64_t menuSerial = 0;
  bool refreshing = false;
  // A manual check was asked for while one was under way.
  std::atomic<bool> refreshAgain{false};
  // The panel's auto-hide timer, shared by item and notice pop-ups.
  std::unique_ptr<OneShotTimer> hideTimer;

  std::vector<Notice> noticeList;
  std::vector<News> newsList;
  // The zero time at start, so the first news fetch is never held back.
  platform::SysTime newsFetchedAt{};

  // A pop-up held for the moment, and the snooze's timer.
  MomentState moment;
};

}  // namespace pemra
