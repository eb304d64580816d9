#include "util/time_text.h"

#include <cstdio>

namespace pemra {

std::string hourMinuteText(int hour, int minute) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d", hour, minute);
  return buf;
}

std::string dateText(int year, int month, int day) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
  return buf;
}

std::string dateTimeText(int year, int month, int day, int hour, int minute, int second) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute,
                second);
  return buf;
}

std::string laterText(int daysAhead, int year, int month, int day, int hour, int minute) {
  std::string hm = hourMinuteText(hour, minute);
  if (daysAhead == 0) return hm;
  if (daysAhead == 1) return "明天 " + hm;
  return dateText(year, month, day) + " " + hm;
}

}  // namespace pemra
