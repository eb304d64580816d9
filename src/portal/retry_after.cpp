#include "portal/retry_after.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "util/utf.h"

namespace pemra {
namespace {

using namespace std::chrono;

// Seconds beyond this are all the same to a caller that caps at an hour.
constexpr std::int64_t kLongestDelay = std::int64_t{10} * 365 * 24 * 3600;

bool digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::optional<int> number(std::string_view s) {
  if (!digits(s) || s.size() > 4) return std::nullopt;
  int n = 0;
  for (char c : s) n = n * 10 + (c - '0');
  return n;
}

std::optional<int> monthOf(std::string_view s) {
  static constexpr std::array<std::string_view, 12> names = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (std::size_t i = 0; i < names.size(); ++i)
    if (s == names[i]) return static_cast<int>(i) + 1;
  return std::nullopt;
}

// "HH:MM:SS"
std::optional<seconds> clockOf(std::string_view s) {
  if (s.size() != 8 || s[2] != ':' || s[5] != ':') return std::nullopt;
  auto h = number(s.substr(0, 2)), m = number(s.substr(3, 2)), sec = number(s.substr(6, 2));
  if (!h || !m || !sec || *h > 23 || *m > 59 || *sec > 60) return std::nullopt;
  return hours(*h) + minutes(*m) + seconds(*sec);
}

std::optional<platform::SysTime> make(int year, int month, int day, seconds inDay) {
  year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                     std::chrono::day(static_cast<unsigned>(day))};
  if (!ymd.ok()) return std::nullopt;
  return platform::SysTime(sys_days(ymd).time_since_epoch() + inDay);
}

// Splits at single blanks; the asctime form pads a one-digit day with a second blank.
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    std::size_t j = i;
    while (j < s.size() && s[j] != ' ') ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

}  // namespace

std::optional<platform::SysTime> parseHttpDate(std::string_view text) {
  std::vector<std::string_view> w = words(text);
  // "Sun, 06 Nov 1994 08:49:37 GMT"
  if (w.size() == 6 && w[0].size() == 4 && w[0].back() == ',' && w[5] == "GMT") {
    auto day = number(w[1]);
    auto month = monthOf(w[2]);
    auto year = number(w[3]);
    auto t = clockOf(w[4]);
    if (w[1].size() != 2 || w[3].size() != 4 || !day || !month || !year || !t) return std::nullopt;
    return make(*year, *month, *day, *t);
  }
  // "Sunday, 06-Nov-94 08:49:37 GMT": a two-digit year more than 50 years
  // ahead is taken as the past century.
  if (w.size() == 4 && w[0].size() > 4 && w[0].back() == ',' && w[3] == "GMT") {
    std::string_view d = w[1];
    if (d.size() != 9 || d[2] != '-' || d[6] != '-') return std::nullopt;
    auto day = number(d.substr(0, 2));
    auto month = monthOf(d.substr(3, 3));
    auto yy = number(d.substr(7, 2));
    auto t = clockOf(w[2]);
    if (!day || !month || !yy || !t) return std::nullopt;
    int year = 2000 + *yy;
    if (year > 2050) year -= 100;
    return make(year, *month, *day, *t);
  }
  // "Sun Nov  6 08:49:37 1994"
  if (w.size() == 5 && w[0].size() == 3) {
    auto month = monthOf(w[1]);
    auto day = number(w[2]);
    auto t = clockOf(w[3]);
    auto year = number(w[4]);
    if (w[2].size() > 2 || w[4].size() != 4 || !month || !day || !t || !year) return std::nullopt;
    return make(*year, *month, *day, *t);
  }
  return std::nullopt;
}

std::optional<seconds> retryAfterDelay(std::string_view value, platform::SysTime now) {
  std::string v = trimSpace(value);
  if (digits(v)) {
    std::int64_t n = 0;
    for (char c : v) {
      n = n * 10 + (c - '0');
      if (n > kLongestDelay) return seconds(kLongestDelay);
    }
    return seconds(n);
  }
  auto at = parseHttpDate(v);
  if (!at) return std::nullopt;
  if (*at <= now) return seconds(0);
  // Rounded up: a wait never ends before the date it names.
  return ceil<seconds>(*at - now);
}

}  // namespace pemra
