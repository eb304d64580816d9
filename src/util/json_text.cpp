#include "util/json_text.h"

#include <cstdio>
#include <limits>

#include "util/utf.h"

namespace pemra {

nlohmann::ordered_json parseJsonLenient(std::string_view text, int maxDepth) {
  using Json = nlohmann::ordered_json;
  std::string clean = sanitizeUtf8(text);
  // The parser keeps its own stack on the heap; the callback keeps deep values
  // from being built at all.
  Json::parser_callback_t limit = [maxDepth](int depth, Json::parse_event_t event, Json&) {
    if (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start)
      return depth < maxDepth;
    return true;
  };
  try {
    return Json::parse(clean, limit, /*allow_exceptions=*/false);
  } catch (...) {
    return Json(Json::value_t::discarded);
  }
}

std::optional<std::int64_t> jsonInt64(const nlohmann::ordered_json& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

std::optional<JsonMembers> parseJsonMembers(std::string_view text, int maxDepth) {
  using Json = nlohmann::ordered_json;
  using Event = Json::parse_event_t;
  std::string clean = sanitizeUtf8(text);
  JsonMembers members;
  bool topIsObject = false;
  std::string key;
  Json::parser_callback_t collect = [&](int depth, Event event, Json& parsed) {
    if (depth == 0 && event == Event::object_start) topIsObject = true;
    if ((event == Event::object_start || event == Event::array_start) && depth >= maxDepth)
      return false;
    if (depth == 1 && topIsObject) {
      if (event == Event::key) {
        key = parsed.get<std::string>();
      } else if (event == Event::value || event == Event::object_end || event == Event::array_end) {
        members.emplace_back(key, parsed);
      }
    }
    return true;
  };
  try {
    Json doc = Json::parse(clean, collect, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
  return members;
}

std::string jsonQuote(std::string_view raw) {
  std::string s = sanitizeUtf8(raw);
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(c));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace pemra
