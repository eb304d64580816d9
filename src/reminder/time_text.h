// The two time texts of the engine: "HH:MM" shown to the user and the stored
// local date "YYYY-MM-DD" of the daily reminder.
#pragma once

#include <string>

#include "platform/clock.h"

namespace pemra {

std::string hourMinuteText(const platform::LocalTime& t);
std::string localDateText(const platform::LocalTime& t);

}  // namespace pemra
