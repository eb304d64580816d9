// Whether an automatic pop-up may come now: the user's snooze, quiet hours
// and weekends, and the system's word that the user is busy (a presentation,
// a full-screen window, do-not-disturb). A pop-up that may not come is held;
// when the hold ends and something new arrived meanwhile, one pop-up shows
// every card, each header saying how many came while it was held. Pop-ups the
// user asks for (menu, badge, a manual check) are never held.
//
// The decision is a pure function of the local time, the rules and the
// platform's answer; the engine's part keeps the held pop-up under stateMu
// and asks the platform without any lock held.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "config/quiet_hours.h"
#include "context/moment_state.h"
#include "platform/attention.h"
#include "platform/clock.h"
#include "portal/records.h"

namespace pemra {

struct App;

// cfg.PopupSnoozeUntil of a snooze that only the user ends.
inline constexpr std::int64_t kSnoozeUntilResumed = -1;
// A pop-up held because the user is busy is asked about again this often,
// besides after every check, so that the end of a presentation is seen soon.
inline constexpr std::chrono::seconds kBusyRecheck{30};
// The snooze choice "until tomorrow" ends at this local time.
inline constexpr int kSnoozeMorningHour = 8;

// The settings that hold pop-ups, read from cfg.
struct MomentRules {
  int quietFrom = -1;  // minutes after midnight; both -1 (or equal): no quiet period
  int quietTo = -1;
  bool quietWeekends = false;
  std::int64_t snoozeUntil = 0;  // Unix seconds, 0 none, kSnoozeUntilResumed
};

MomentRules momentRulesOf(const Config& cfg);

// 0 for Sunday to 6 for Saturday.
int weekdayOf(int year, int month, int day);

struct MomentDecision {
  Hold hold = Hold::Free;
  // Unix seconds at which the hold ends by the clock; 0 when it does not
  // (busy, or a snooze until resumed). Reckoned in local wall-clock time.
  std::int64_t until = 0;
};

// Snooze first, then quiet hours and weekends, then the platform's answer;
// "cannot say" counts as free.
MomentDecision decideMoment(const MomentRules& rules, const platform::LocalTime& local,
                            std::int64_t nowUnix, platform::Availability system);
// Inside the quiet period or on a weekend: no daily reminder either.
bool quietNow(const MomentRules& rules, const platform::LocalTime& local);

// How many rows of each card came while the pop-up was held: those arrivals
// that the lists still hold.
struct DigestCounts {
  int approval = 0;
  int notice = 0;
};
DigestCounts digestCounts(const Arrivals& held, const std::vector<Item>& pending,
                          const std::vector<Notice>& notices);

enum class SnoozeChoice { OneHour, TomorrowMorning, UntilResumed };
// cfg.PopupSnoozeUntil for a choice made now.
std::int64_t snoozeEnd(SnoozeChoice choice, const platform::LocalTime& local, std::int64_t nowUnix);

// What an automatic pop-up is to do now.
enum class PopupNow {
  No,      // nothing to show, or held
  Yes,     // the pop-up as the rules have it
  Digest,  // a held pop-up is released: all cards, with their counts
};
// Before an automatic pop-up (wanted) and after every check (not wanted): the
// arrivals of this check join a held pop-up; a free moment releases it.
PopupNow popupNow(App& app, bool wanted, const Arrivals& arrivals);
// Shows all cards and arms the auto-hide timer, as a pop-up does.
void popUpAll(App& app);
// Asks again about a held pop-up (timer, end of a snooze); releases it when free.
void reviewHold(App& app);
// showAllCardsForce is about to fill every card: the user sees them now, so a
// held pop-up is done, and the panel gets its counts.
void cardsShown(App& app);

// The snooze, from the tray menu and the badge menu.
void snoozePopups(App& app, SnoozeChoice choice);
void resumePopups(App& app);
// At start: a stored snooze shows in the views and ends on time; one that
// ended while the program was not running is removed.
void startMoment(App& app);
// The snooze as the views show it.
struct SnoozeView {
  bool on = false;
  bool untilResumed = false;
  platform::LocalTime end;  // when not untilResumed
  int daysAhead = 0;        // from today's date to end's date
};
SnoozeView snoozeView(App& app);

// The hold as plain data, for diagnostics.
struct HoldReport {
  std::string state;  // "free", "busy", "quiet", "weekend", "snoozed"
  bool waiting = false;
  int heldItems = 0, heldNotices = 0;
  std::int64_t until = 0;        // Unix seconds, 0 none
  std::int64_t snoozeUntil = 0;  // as cfg holds it
  std::string quietFrom, quietTo;
  bool quietWeekends = false;
  std::string system;        // "free", "busy", "unknown": the platform's last answer
  std::string systemDetail;  // what it said
};
HoldReport holdReport(App& app);

std::string holdName(Hold h);

}  // namespace pemra
