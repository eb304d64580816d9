// What a reply says about when to ask again: the Retry-After header, as a
// number of seconds or an HTTP date (the fixed form and the two obsolete ones
// that servers still send).
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "platform/clock.h"

namespace pemra {

// The wait a Retry-After value asks for, seen at now: zero for a date that
// has passed, absent for a value that is neither form. Not capped here.
std::optional<std::chrono::seconds> retryAfterDelay(std::string_view value, platform::SysTime now);

// An HTTP date as a point in time, absent when the text is not one.
std::optional<platform::SysTime> parseHttpDate(std::string_view text);

}  // namespace pemra
