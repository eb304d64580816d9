// The pending-items check: what is new since the last check, what the user
// chose to ignore, and when the card panel pops up. At most one check runs at
// a time; a manual request during a run is answered by one follow-up check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "context/app.h"
#include "portal/records.h"

namespace pemra {

// Failure texts on the last-check line keep at most this many code points.
inline constexpr std::size_t kFailureTextCut = 40;

// One check. manual is true when a person asked for it; only a manual request
// that meets a running check is run again afterwards.
void refresh(App& app, bool manual);
// The pop-up rule for the new items of a check; called without any lock held.
// daily: newItems is the whole list of the daily reminder, nothing new in it.
void notifyNew(App& app, const std::vector<Item>& newItems, bool daily = false);
// The last-check text for the panel's status card.
std::string lastCheckText(App& app);
// The token of cfg, read under stateMu, for one portal request.
std::string currentToken(App& app);
// Adds an ignore key (once) and runs a manual check; "" and ":" are ignored.
void ignoreItem(App& app, const std::string& key);
// Empties the ignored list and runs a manual check.
void clearIgnored(App& app);

// A person asked for a check (a new token, the badge): one manual check on
// the task "refresh-manual".
void startManualCheck(App& app);

// The engine's lists and last-check text for the tray menu, with the next serial.
MenuView menuView(App& app);
// Hands the menu the state of now; moment picks its last-check line and tooltip.
void pushMenu(App& app, MenuMoment moment);

// Source (or "approval" when empty), ":", SN.
std::string itemKey(const Item& item);

// Arms (or re-arms) the panel's auto-hide timer for a pop-up; zero or less
// leaves the panel until the user closes it. Takes stateMu itself.
void armHideTimer(App& app, std::int64_t autoHideSec);

}  // namespace pemra
