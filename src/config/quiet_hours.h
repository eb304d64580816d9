// Quiet hours as the settings store them: "HH:MM" each, or both empty for none.
// The settings page and the policies check them with the same functions.
#pragma once

#include <string_view>

namespace pemra {

// Minutes after midnight of an "HH:MM" text (00:00 to 23:59), else -1.
int minutesOfDay(std::string_view hhmm);

// Quiet hours are off (both empty) or two different times of day.
bool quietPair(std::string_view from, std::string_view to);

}  // namespace pemra
