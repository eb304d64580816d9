// The states that config_saver writes, one per counter value. The counter is
// kept in SnoozeUntil, so a test can tell which save a file came from and
// compare the file with that state byte for byte. Lists change length with
// the counter, so files of neighbouring states differ in size too.
#pragma once

#include <cstdint>
#include <string>

#include "config/config.h"

namespace pemra::test {

inline constexpr std::int64_t kSavedStateCycle = 40;

inline Config savedState(std::int64_t n) {
  Config c;
  c.SnoozeUntil = n;
  c.TokenEnc = "c2VhbGVk-" + std::to_string(n);
  c.IntervalSec = 5 + n % 50;
  c.LastNotify = "2026-12-" + std::to_string(10 + n % 18);
  c.Seen = std::vector<std::string>{};
  for (std::int64_t i = 0; i < n % kSavedStateCycle; ++i)
    c.Seen->push_back("SP" + std::to_string(n) + "-" + std::to_string(i));
  for (std::int64_t i = 0; i < n % 3; ++i) c.Ignored.push_back("approval:SP" + std::to_string(i));
  c.FloatOn = n % 2 == 0;
  c.FloatX = n % 1000;
  return c;
}

// An upper bound of the size of every saved state's file.
inline std::size_t savedStateMaxBytes(std::int64_t upTo) {
  std::size_t most = 0;
  for (std::int64_t n = upTo - kSavedStateCycle; n <= upTo; ++n)
    most = std::max(most, encodeConfig(savedState(n < 0 ? 0 : n)).size());
  return most;
}

}  // namespace pemra::test
