#include <nlohmann/json.hpp>

#include "config/config.h"
#include "platform/file.h"
#include "util/format.h"
#include "util/json_text.h"
#include "util/utf.h"

namespace pemra {
namespace {

using Json = nlohmann::ordered_json;

// Each reader sets its field from a non-null value, or resets it to the
// default when the value has the wrong type.
bool readText(const Json& v, std::string& out) {
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

bool readInt(const Json& v, std::int64_t& out) {
  auto n = jsonInt64(v);
  if (!n) return false;
  out = *n;
  return true;
}

bool readBool(const Json& v, bool& out) {
  if (!v.is_boolean()) return false;
  out = v.get<bool>();
  return true;
}

bool readList(const Json& v, std::vector<std::string>& out) {
  if (!v.is_array()) return false;
  std::vector<std::string> list;
  for (const Json& e : v) {
    if (e.is_null()) {
      list.emplace_back();
    } else if (e.is_string()) {
      list.push_back(e.get<std::string>());
    } else {
      return false;
    }
  }
  out = std::move(list);
  return true;
}

void readField(Config& c, const std::string& key, const Json& v) {
  const Config d;
  if (v.is_null()) return;
  auto text = [&](std::string& f, const std::string& def) {
    if (!readText(v, f)) f = def;
  };
  auto integer = [&](std::int64_t& f, std::int64_t def) {
    if (!readInt(v, f)) f = def;
  };
  if (key == "token") {
    text(c.Token, d.Token);
  } else if (key == "token_enc") {
    text(c.TokenEnc, d.TokenEnc);
  } else if (key == "interval_minutes") {
    integer(c.IntervalMin, d.IntervalMin);
  } else if (key == "interval_seconds") {
    integer(c.IntervalSec, d.IntervalSec);
  } else if (key == "seen") {
    std::vector<std::string> list;
    if (readList(v, list))
      c.Seen = std::move(list);
    else
      c.Seen = d.Seen;
  } else if (key == "last_notify_date") {
    text(c.LastNotify, d.LastNotify);
  } else if (key == "popup_on") {
    text(c.PopupOn, d.PopupOn);
  } else if (key == "show_news") {
    if (!readBool(v, c.ShowNews)) c.ShowNews = d.ShowNews;
  } else if (key == "auto_hide_sec") {
    integer(c.AutoHideSec, d.AutoHideSec);
  } else if (key == "float_on") {
    bool b;
    if (readBool(v, b))
      c.FloatOn = b;
    else
      c.FloatOn = d.FloatOn;
  } else if (key == "float_x") {
    integer(c.FloatX, d.FloatX);
  } else if (key == "float_y") {
    integer(c.FloatY, d.FloatY);
  } else if (key == "ignored") {
    if (!readList(v, c.Ignored)) c.Ignored = d.Ignored;
  } else if (key == "seen_notices") {
    if (!readList(v, c.SeenNotices)) c.SeenNotices = d.SeenNotices;
  } else if (key == "skipped_version") {
    text(c.SkippedVer, d.SkippedVer);
  } else if (key == "snooze_until") {
    integer(c.SnoozeUntil, d.SnoozeUntil);
  } else if (key == "quiet_from") {
    text(c.QuietFrom, d.QuietFrom);
  } else if (key == "quiet_to") {
    text(c.QuietTo, d.QuietTo);
  } else if (key == "quiet_weekends") {
    if (!readBool(v, c.QuietWeekends)) c.QuietWeekends = d.QuietWeekends;
  } else if (key == "popup_snooze_until") {
    integer(c.PopupSnoozeUntil, d.PopupSnoozeUntil);
  } else if (key == "hotkey") {
    text(c.Hotkey, d.Hotkey);
  }
}

void writeList(std::string& out, const std::vector<std::string>& list) {
  if (list.empty()) {
    out += "[]";
    return;
  }
  out += "[\n";
  for (std::size_t i = 0; i < list.size(); ++i) {
    out += "    ";
    out += jsonQuote(list[i]);
    out += i + 1 < list.size() ? ",\n" : "\n";
  }
  out += "  ]";
}

}  // namespace

std::string configDir(const platform::System& sys) {
  std::string appData = sys.userConfigRoot();
  if (appData.empty()) return "RavoApprovalTray";
  return platform::joinPath(appData, "RavoApprovalTray");
}

std::expected<Config, JsonFault> readConfigBytes(std::string_view bytes) {
  auto members = parseJsonMembers(bytes, kMaxConfigDepth);
  if (!members) return std::unexpected(members.error());
  Config c;
  for (const auto& [key, value] : *members) readField(c, toLowerAscii(key), value);
  return c;
}

Config decodeConfig(std::string_view bytes) { return readConfigBytes(bytes).value_or(Config{}); }

std::string encodeConfig(const Config& c) {
  std::string out = "{\n";
  bool first = true;
  auto key = [&](std::string_view k) {
    if (!first) out += ",\n";
    first = false;
    out += "  \"";
    out += k;
    out += "\": ";
  };
  auto text = [&](std::string_view k, const std::string& v, bool omitEmpty) {
    if (omitEmpty && v.empty()) return;
    key(k);
    out += jsonQuote(v);
  };
  auto integer = [&](std::string_view k, std::int64_t v, bool omitZero) {
    if (omitZero && v == 0) return;
    key(k);
    out += std::to_string(v);
  };
  text("token_enc", c.TokenEnc, true);
  integer("interval_minutes", c.IntervalMin, false);
  integer("interval_seconds", c.IntervalSec, false);
  key("seen");
  if (c.Seen)
    writeList(out, *c.Seen);
  else
    out += "null";
  text("last_notify_date", c.LastNotify, false);
  text("popup_on", c.PopupOn, true);
  if (c.ShowNews) {
    key("show_news");
    out += "true";
  }
  integer("auto_hide_sec", c.AutoHideSec, true);
  if (c.FloatOn) {
    key("float_on");
    out += *c.FloatOn ? "true" : "false";
  }
  integer("float_x", c.FloatX, true);
  integer("float_y", c.FloatY, true);
  if (!c.Ignored.empty()) {
    key("ignored");
    writeList(out, c.Ignored);
  }
  if (!c.SeenNotices.empty()) {
    key("seen_notices");
    writeList(out, c.SeenNotices);
  }
  text("skipped_version", c.SkippedVer, true);
  integer("snooze_until", c.SnoozeUntil, true);
  // Omitted when off, so files without them read as before.
  text("quiet_from", c.QuietFrom, true);
  text("quiet_to", c.QuietTo, true);
  if (c.QuietWeekends) {
    key("quiet_weekends");
    out += "true";
  }
  integer("popup_snooze_until", c.PopupSnoozeUntil, true);
  text("hotkey", c.Hotkey, true);
  out += "\n}";
  return out;
}

void applyPreseeded(std::string_view bytes, Config& c, std::vector<std::string>& log) {
  auto members = parseJsonMembers(bytes, kMaxConfigDepth);
  if (!members) {
    log.push_back(format("预设配置 %s 不是 JSON 对象，已忽略", kPreseededFile));
    return;
  }
  for (const auto& [rawKey, v] : *members) {
    std::string key = toLowerAscii(rawKey);
    auto n = jsonInt64(v);
    bool taken = false;
    if (key == "interval_seconds" && n && *n >= 10 && *n <= 3600) {
      c.IntervalSec = *n;
      taken = true;
    } else if (key == "auto_hide_sec" && n && *n >= 0 && *n <= 3600) {
      c.AutoHideSec = *n;
      taken = true;
    } else if (key == "popup_on" && v.is_string() &&
               (v == "new_any" || v == "new_approval" || v == "never")) {
      c.PopupOn = v.get<std::string>();
      taken = true;
    } else if (key == "show_news" && v.is_boolean()) {
      c.ShowNews = v.get<bool>();
      taken = true;
    } else if (key == "float_on" && v.is_boolean()) {
      c.FloatOn = v.get<bool>();
      taken = true;
    }
    // The value itself is not logged: it might be a secret put in the wrong place.
    if (!taken) log.push_back(format("预设配置里的 %s 不能用，已忽略", jsonQuote(rawKey)));
  }
}

void applyLowerBounds(Config& c) {
  if (c.IntervalSec < 5) c.IntervalSec = 30;
  if (c.PopupOn.empty()) c.PopupOn = "new_any";
  if (c.AutoHideSec < 0) c.AutoHideSec = 0;
  if (c.IntervalMin < 1) c.IntervalMin = 3;
}

}  // namespace pemra
