#include "util/json_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

namespace {

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The place of byte offset at in text, as JsonFault counts it.
JsonFault faultAt(std::string_view text, std::size_t at, JsonFault::Kind kind) {
  at = std::min(at, text.size());
  std::string_view before = text.substr(0, at);
  std::size_t lineStart = before.rfind('\n');
  lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
  if (lineStart == 0 && before.starts_with("\xEF\xBB\xBF")) lineStart = 3;  // no column of its own
  JsonFault f;
  f.kind = kind;
  f.line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  f.column = 1 + codePointCount(before.substr(lineStart));
  return f;
}

// The parser names the last character of the token it stopped at (or the
// character that no token may begin with); the fault lies where that token
// begins: at the opening quote of a text, or the first letter of a word.
std::size_t tokenStart(std::string_view text, std::size_t at) {
  auto word = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
           c == '+' || c == '-';
  };
  if (text[at] == '"') {
    for (std::size_t k = at; k-- > 0;) {
      if (text[k] == '\n') break;
      if (text[k] != '"') continue;
      std::size_t slashes = 0;
      while (slashes < k && text[k - 1 - slashes] == '\\') ++slashes;
      if (slashes % 2 == 0) return k;
    }
    return at;
  }
  if (word(text[at]))
    while (at > 0 && word(text[at - 1])) --at;
  return at;
}

// A parse error at byte offset at: the end of the text, a closing bracket
// after a comma (faulted at the comma), or anything else.
JsonFault syntaxFault(std::string_view text, std::size_t at) {
  if (at >= text.size()) return faultAt(text, text.size(), JsonFault::truncated);
  if (text[at] == '}' || text[at] == ']') {
    std::size_t k = at;
    while (k > 0 && isJsonSpace(text[k - 1])) --k;
    if (k > 0 && text[k - 1] == ',') return faultAt(text, k - 1, JsonFault::trailingComma);
  }
  return faultAt(text, tokenStart(text, at), JsonFault::syntax);
}

// Where the first number too large for a double begins: the parser refuses
// one without naming its place.
std::size_t overflowingNumber(std::string_view text) {
  bool inText = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inText) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inText = false;
    } else if (c == '"') {
      inText = true;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t end = i;
      while (end < text.size() &&
             std::string_view("0123456789+-.eE").find(text[end]) != std::string_view::npos)
        ++end;
      if (!std::isfinite(std::strtod(std::string(text.substr(i, end - i)).c_str(), nullptr)))
        return i;
      i = end - 1;
    }
  }
  return 0;
}

}  // namespace

std::expected<JsonMembers, JsonFault> parseJsonMembers(std::string_view text, int maxDepth) {
  using Json = nlohmann::ordered_json;
  using Event = Json::parse_event_t;
  std::string clean = sanitizeUtf8(text);
  std::string_view body = clean;
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);  // the parser skips it too
  if (std::all_of(body.begin(), body.end(), isJsonSpace))
    return std::unexpected(JsonFault{JsonFault::empty});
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
    Json doc = Json::parse(clean, collect, /*allow_exceptions=*/true);
    if (doc.is_discarded() || !doc.is_object()) {
      std::size_t first = clean.size() - body.size();
      while (first < clean.size() && isJsonSpace(clean[first])) ++first;
      return std::unexpected(faultAt(clean, first, JsonFault::notObject));
    }
  } catch (const Json::parse_error& e) {
    // e.byte counts from 1.
    return std::unexpected(syntaxFault(clean, e.byte > 0 ? e.byte - 1 : 0));
  } catch (const Json::out_of_range&) {
    return std::unexpected(faultAt(clean, overflowingNumber(clean), JsonFault::numberTooLarge));
  } catch (...) {
    return std::unexpected(JsonFault{JsonFault::syntax});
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
