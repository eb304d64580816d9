// The program's one log, app.log in the per-user folder. Every entry is one
// appending write under one lock, so entries of concurrent tasks (and of a
// second instance appending to the same file) never interleave within a line.
// Entries made before initLog go to standard error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "util/format.h"

namespace pemra {

inline constexpr std::uintmax_t kLogRotateAbove = 2097152;

// Creates the folder, rotates a file larger than kLogRotateAbove to app.log.1,
// opens app.log for appending and writes the start entry.
void initLog(const std::string& folder, const platform::Clock& clock);

// Writes one entry: local date and time, the message, a line feed when missing.
void logWrite(std::string_view message);

// The arguments' line breaks and other controls are escaped, so one call is
// one line unless the format itself (or a Verbatim argument) holds line feeds.
template <typename... Args>
void logf(std::string_view fmt, const Args&... args) {
  logWrite(formatLogArgs(fmt, {FmtArg(args)...}));
}

// The open log file's path, empty while entries go to standard error.
std::string logFilePath();

// Puts the log back to its state before initLog (tests only).
void resetLogForTests();

}  // namespace pemra
