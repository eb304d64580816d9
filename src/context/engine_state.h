// The reminder engine's state: what the last checks found and what the views
// were last given. Every field is guarded by App::stateMu except refreshAgain,
// which is an atomic flag of its own.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "context/moment_state.h"
#include "context/views.h"
#include "platform/clock.h"
#include "platform/timer.h"
#include "portal/records.h"

namespace pemra {

// The kinds of request made of the portal; each is held and backed off on its own.
enum class CheckKind { Pending, Notices, News, Version, Ping };
inline constexpr std::size_t kCheckKinds = 5;

// One kind's record, plain data (the diagnostics page shows it as it stands).
struct CheckRecord {
  platform::SysTime lastAttempt{}, lastSuccess{};  // the zero time: never
  platform::SysTime lastFailure{};
  std::string lastError;  // of the last failure, kept after a later success
  // Until when the portal asked not to be asked again (Retry-After, at most
  // an hour ahead); the zero time without a hold. Holds every request of the kind.
  platform::SysTime holdUntil{};
  // The hold or the back-off after failures in a row: no scheduled request before.
  platform::SysTime notBefore{};
  int failures = 0;  // in a row; a 401 does not count (it has a state of its own)
  // When the poller next asks (pending items and notices).
  platform::SysTime due{};
};

// Whether the portal takes the token and answers. The views show tokenInvalid
// first, then offline.
struct PortalStatus {
  bool tokenInvalid = false;
  platform::SysTime invalidSince{};
  bool offline = false;
  platform::SysTime offlineSince{};
  std::string offlineError;  // the failure that made it offline
  // While the token is not valid, the one request that asks whether the
  // portal takes it again.
  platform::SysTime nextPing{};
  // Grows with every saved token, so a reply to a request made with the
  // old token never moves the state of the new one.
  std::uint64_t tokenGen = 0;
  // The state the views were last given.
  PortalState shown = PortalState::Ok;

  PortalState state() const {
    if (tokenInvalid) return PortalState::TokenInvalid;
    return offline ? PortalState::Offline : PortalState::Ok;
  }
};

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
  // The panel's auto-hide timer, shared by item and notice pop-ups, and how
  // many times it was armed: a hide whose timer was re-armed since it fired
  // is dropped.
  std::unique_ptr<OneShotTimer> hideTimer;
  std::uint64_t hideArmed = 0;

  std::vector<Notice> noticeList;
  std::vector<News> newsList;
  // The zero time at start, so the first news fetch is never held back.
  platform::SysTime newsFetchedAt{};

  // Holds, back-off and the token state, per kind of request (CheckKind).
  std::array<CheckRecord, kCheckKinds> checks{};
  PortalStatus portal;
  // Who the portal said the saved token belongs to, at the last save this run.
  std::string tokenIdentity;
  // A number in [0, 1) for the back-off's jitter; tests make it fixed.
  std::function<double()> jitter = defaultJitter();
  static std::function<double()> defaultJitter();

  CheckRecord& check(CheckKind k) { return checks[static_cast<std::size_t>(k)]; }
  const CheckRecord& check(CheckKind k) const { return checks[static_cast<std::size_t>(k)]; }

  // A pop-up held for the moment, and the snooze's timer.
  MomentState moment;
};

}  // namespace pemra
