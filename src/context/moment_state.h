// What the engine keeps of a pop-up that waits for the moment (see
// reminder/moment.h): the last decision, what arrived meanwhile, the timers.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "platform/attention.h"
#include "platform/clock.h"
#include "platform/timer.h"

namespace pemra {

enum class Hold { Free, Busy, Quiet, Weekend, Snoozed };

// What arrived while a pop-up was held: pending items by SN, notices by ID.
struct Arrivals {
  std::set<std::string> items;
  std::set<std::int64_t> notices;
};

// The engine's part, in EngineState under stateMu.
struct MomentState {
  bool waiting = false;    // a pop-up is held
  bool wantedAll = false;  // the held pop-up was a daily reminder (nothing "arrived")
  Arrivals arrived;
  // Taken by the next refill of all cards (the digest, or the user's own look).
  Arrivals shown;
  bool shownReady = false;
  Hold hold = Hold::Free;  // the last decision
  std::int64_t holdUntil = 0;
  platform::SysTime heldSince{};
  platform::AttentionAnswer lastAnswer;  // the platform's last word
  bool cannotSayLogged = false;
  std::unique_ptr<OneShotTimer> reviewTimer;
  std::unique_ptr<OneShotTimer> snoozeTimer;
};

}  // namespace pemra
