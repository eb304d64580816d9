// Notices and news: the two lists besides pending items, their card items,
// marking a notice read, and the one refill of all card sections.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "context/app.h"
#include "portal/records.h"
#include "reminder/moment.h"

namespace pemra {

// News are fetched at most this often.
inline constexpr std::chrono::seconds kNewsMinAge{600};

// One notice check; manual (the start-up check) also rewrites the tooltip.
void refreshNotices(App& app, bool manual);
// Pops up the notice card with every unread notice; called by refreshNotices
// with the IDs that are new, which a held pop-up counts.
void notifyNotices(App& app, const Arrivals& arrived = {});
// Tells the portal the notice was read and drops it from noticeList. Sends
// nothing for an ID of zero or less, or without a token.
void markNoticeRead(App& app, std::int64_t id);
// One news fetch when news are on and the last successful one is old enough.
void refreshNews(App& app);
// News were switched on: the next fetch is due at once, on the task "news-on".
void newsSwitchedOn(App& app);
// News were switched off: the fetched news and the news card are emptied.
void newsSwitchedOff(App& app);
// Reads the policies again (refreshPolicy); a policy that turns the news on
// or off takes effect as the settings page's switch does.
void refreshPolicyAndNews(App& app);

std::vector<Item> noticeItemsOf(const std::vector<Notice>& notices);
// newsList (copied under stateMu) as card items.
std::vector<Item> newsItemsOf(App& app);

// Refills all three card sections and shows the panel; force reopens closed sections.
void showAllCardsForce(App& app, bool force);
inline void showAllCards(App& app) { showAllCardsForce(app, false); }
inline void openAllCards(App& app) { showAllCardsForce(app, true); }

}  // namespace pemra
