// The end of a certificate's validity as curl's certificate report writes it.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/linux/linux_parts.h"

namespace pemra::test {
namespace {

using namespace std::chrono;

TEST(LinuxHttps, CertificateTimesAsCurlWritesThem) {
  auto at = [](int y, unsigned mo, unsigned d, int h, int mi, int s) {
    return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
  };
  struct Case {
    const char* text;
    std::optional<system_clock::time_point> want;
  } cases[] = {
      {"Jan 21 13:26:23 2028 GMT", at(2028, 1, 21, 13, 26, 23)},
      {"Feb  1 00:00:00 2027 GMT", at(2027, 2, 1, 0, 0, 0)},  // a day padded with a space
      {"Dec 31 23:59:59 2049 GMT", at(2049, 12, 31, 23, 59, 59)},
      {"2028-01-21 13:26:23 GMT", at(2028, 1, 21, 13, 26, 23)},
      {"Feb 29 12:00:00 2028 GMT", at(2028, 2, 29, 12, 0, 0)},
      {"Feb 29 12:00:00 2027 GMT", std::nullopt},  // no such day
      {"Foo 21 13:26:23 2028 GMT", std::nullopt},
      {"Jan 21 25:26:23 2028 GMT", std::nullopt},
      {"Jan 21 13:26:23 2028", std::nullopt},
      {"Jan 21 13:26:23 2028 GMT and more", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(linux_backend::certTimeOf(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace pemra::test
