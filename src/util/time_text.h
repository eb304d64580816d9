// The program's two time texts: "HH:MM" shown to the user, and the local date
// "YYYY-MM-DD" that config.json keeps for the daily reminder.
#pragma once

#include <string>

namespace pemra {

std::string hourMinuteText(int hour, int minute);
std::string dateText(int year, int month, int day);
// A coming moment as the user reads it: "HH:MM" today, "明天 HH:MM"
// tomorrow, else the date and the time.
std::string laterText(int daysAhead, int year, int month, int day, int hour, int minute);

}  // namespace pemra
