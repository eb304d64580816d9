// The background schedule: the start-up checks, the poller and the updater.
#pragma once

#include <chrono>

#include "context/app.h"

namespace pemra {

inline constexpr std::chrono::hours kUpdateEvery{6};
// Intervals below kMinPollSec run at kFallbackPollSec.
inline constexpr int kMinPollSec = 5;
inline constexpr int kFallbackPollSec = 30;

// Starts the panel and the badge, the start-up checks (with a token; without
// one the settings page opens instead), the updater and the poller. Called
// once, at the end of onReady.
void startSchedule(App& app);

// The poller's interval for a configured value.
int pollSeconds(std::int64_t intervalSec);

}  // namespace pemra
