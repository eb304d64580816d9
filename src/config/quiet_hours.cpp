#include "config/quiet_hours.h"

namespace pemra {

int minutesOfDay(std::string_view t) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (t.size() != 5 || t[2] != ':' || !digit(t[0]) || !digit(t[1]) || !digit(t[3]) || !digit(t[4]))
    return -1;
  int h = (t[0] - '0') * 10 + (t[1] - '0');
  int m = (t[3] - '0') * 10 + (t[4] - '0');
  if (h > 23 || m > 59) return -1;
  return h * 60 + m;
}

bool quietPair(std::string_view from, std::string_view to) {
  if (from.empty() && to.empty()) return true;
  const int f = minutesOfDay(from), t = minutesOfDay(to);
  return f >= 0 && t >= 0 && f != t;
}

}  // namespace pemra
