// JSON reading that never throws and never recurses without bound, and a
// string quoter that matches the program's file formats.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemra {

// Parses text as JSON. Ill-formed UTF-8 becomes U+FFFD first; arrays and
// objects nested deeper than maxDepth are dropped from their parent; invalid
// JSON gives a discarded value (is_discarded() is true).
nlohmann::ordered_json parseJsonLenient(std::string_view text, int maxDepth);

// Why and where a text is not a JSON object. The place is 1-based: the line,
// and the column in code points (an ill-formed byte counts as one); a text
// that ends too early is faulted just after its last character.
struct JsonFault {
  enum Kind {
    empty,           // nothing but white space (and perhaps a byte-order mark)
    truncated,       // ends inside a value
    trailingComma,   // a ',' right before '}' or ']'
    syntax,          // any other character where it cannot stand
    numberTooLarge,  // a number beyond the range of a double
    notObject,       // valid JSON, but not an object
  };
  Kind kind = syntax;
  std::size_t line = 1;
  std::size_t column = 1;
};

// The members of a top-level JSON object in document order, duplicates kept,
// so that a reader can let the last one win as it would reading sequentially.
// The fault when the text is not a JSON object.
using JsonMembers = std::vector<std::pair<std::string, nlohmann::ordered_json>>;
std::expected<JsonMembers, JsonFault> parseJsonMembers(std::string_view text, int maxDepth);

// v as a signed 64-bit integer: any JSON integer within that range; nothing
// for a fraction, a text, another type, or an integer too large.
std::optional<std::int64_t> jsonInt64(const nlohmann::ordered_json& v);

// s as a JSON string literal: UTF-8 kept as it is (ill-formed bytes become
// U+FFFD), control characters escaped, and "<", ">", "&" as \u003c, \u003e,
// \u0026 so that the text is safe inside HTML.
std::string jsonQuote(std::string_view s);

}  // namespace pemra
