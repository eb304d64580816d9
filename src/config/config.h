// Config: the persisted settings and remembered state, and config.json's
// format. The file's key order is the field order below; reading is lenient
// (case-insensitive keys, null keeps the default, a wrong type resets only
// that field) and never throws, whatever the file holds.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system.h"
#include "util/json_text.h"

namespace pemra {

struct Config {
  std::string Token;  // plain token, memory only: never written
  std::string TokenEnc;
  std::int64_t IntervalMin = 3;
  std::int64_t IntervalSec = 30;
  std::optional<std::vector<std::string>> Seen;
  std::string LastNotify;
  std::string PopupOn = "new_any";
  bool ShowNews = false;
  std::int64_t AutoHideSec = 0;
  std::optional<bool> FloatOn;
  std::int64_t FloatX = 0;
  std::int64_t FloatY = 0;
  std::vector<std::string> Ignored;
  std::vector<std::string> SeenNotices;
  std::string SkippedVer;
  std::int64_t SnoozeUntil = 0;
  // Quiet hours, "HH:MM" each (may cross midnight); empty: none.
  std::string QuietFrom;
  std::string QuietTo;
  bool QuietWeekends = false;
  // No automatic pop-up before this Unix time; -1 until the user resumes.
  std::int64_t PopupSnoozeUntil = 0;
  // The global shortcut that opens the panel; empty: the default one.
  std::string Hotkey;

  bool operator==(const Config&) const = default;
};

// Files above this size are treated as unreadable.
inline constexpr std::size_t kMaxConfigBytes = 16u << 20;
// Values nested deeper than this are dropped while reading.
inline constexpr int kMaxConfigDepth = 64;

// The per-user folder: RavoApprovalTray under the system's settings root
// (APPDATA on Windows), or relative to the current directory when there is
// none. Read anew at every call.
std::string configDir(const platform::System& sys);

// The file's bytes for cfg, without the plain token.
std::string encodeConfig(const Config& cfg);

// cfg read from the file's bytes over the defaults; text that is not a JSON
// object leaves every field at its default.
Config decodeConfig(std::string_view bytes);
// The same, or why and where the bytes are not a JSON object.
std::expected<Config, JsonFault> readConfigBytes(std::string_view bytes);

// The first-start settings an installer leaves beside the program
// (config.defaults.json), laid over cfg. Only the reminder settings are taken,
// each checked as the settings page checks it; anything else (a token above
// all) is logged and left out. log gets one line per value not taken.
inline constexpr const char* kPreseededFile = "config.defaults.json";
void applyPreseeded(std::string_view bytes, Config& cfg, std::vector<std::string>& log);

// The lower bounds, in their order.
void applyLowerBounds(Config& cfg);

}  // namespace pemra
