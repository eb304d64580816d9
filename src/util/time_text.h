// The program's time texts: "HH:MM" shown to the user, the local date
// "YYYY-MM-DD" that config.json keeps for the daily reminder, and the full
// "YYYY-MM-DD HH:MM:SS" of the diagnostics page.
#pragma once

#include <string>

namespace pemra {

std::string hourMinuteText(int hour, int minute);
std::string dateText(int year, int month, int day);
std::string dateTimeText(int year, int month, int day, int hour, int minute, int second);
// A coming moment as the user reads it: "HH:MM" today, "明天 HH:MM"
// tomorrow, else the date and the time.
std::string laterText(int daysAhead, int year, int month, int day, int hour, int minute);

}  // namespace pemra
