// What each kind of portal request learns from its replies. A 429 or 503
// with Retry-After holds that kind until then (at most an hour); failures in
// a row that say the portal cannot be reached or is overloaded (no reply, a
// 5xx, a 429) push its scheduled requests back, doubling with jitter up to
// ten intervals, and the first success restores the interval. A 401 on a request
// that carries the program's token puts the program in the "token not valid"
// state until a new token is saved or the hourly ping finds it taken again;
// not reaching the portal, or a 5xx, puts it "offline" until the next
// success. All of it is plain data in EngineState, under stateMu; the views
// learn a changed state through their ports.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "context/app.h"
#include "portal/portal_api.h"

namespace pemra {

inline constexpr std::chrono::hours kMaxHold{1};
inline constexpr std::chrono::hours kPingEvery{1};
inline constexpr int kMaxBackoffTimes = 10;

// A kind's name in log lines: "待办", "公告", "新闻", "版本", "令牌".
const char* checkKindName(CheckKind k);

// The wait before the next scheduled request after `failures` failures in a
// row: the plain interval after one, then interval × 2^(failures − 1), at most
// kMaxBackoffTimes × interval, less up to a quarter of it by u in [0, 1).
std::chrono::milliseconds backoffDelay(std::chrono::seconds interval, int failures, double u);

// The interval a kind is asked at, as its back-off counts. Caller holds stateMu.
std::chrono::seconds checkInterval(const Config& cfg, CheckKind k);

struct CheckOptions {
  // Scheduled requests wait out the back-off; a person's request only a hold.
  bool honourBackoff = false;
  // The request carries cfg's token, so its 401 says the token is not valid;
  // false for a token the user has only typed.
  bool ownToken = true;
};

struct CheckTicket {
  CheckKind kind = CheckKind::Pending;
  bool go = false;                // false: nothing is to be sent until heldUntil
  platform::SysTime heldUntil{};  // when not go
  bool backoff = false;           // not go for the back-off alone (no hold of the portal)
  bool ownToken = true;
  std::uint64_t tokenGen = 0;
};

// Before a request: whether it may go now.
CheckTicket beginCheck(App& app, CheckKind kind, CheckOptions opt = {});
// After it: records the outcome (error null on success), sets the hold or the
// back-off, moves the token and offline state and hands a changed state to
// the views. Takes stateMu itself; the caller holds no lock.
void endCheck(App& app, const CheckTicket& ticket, const ReplyNote& note, const std::string* error);

// A new token was saved: the token state and the back-off end at once (holds
// stay: the portal asked for them), and after a token that was not valid the
// notices are checked at once too. The caller starts the pending-items check.
void tokenSaved(App& app);

// Hands the state to the badge, the panel and the menu when it differs from
// what they were last given. The caller holds no lock.
void pushPortalState(App& app);

// The hold on pending items as "HH:MM", empty without one. Caller holds stateMu.
std::string pendingHoldText(App& app);

// "HH:MM" of a point in time, local.
std::string clockText(App& app, platform::SysTime t);

}  // namespace pemra
