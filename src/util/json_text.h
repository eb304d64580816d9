// JSON reading that never throws and never recurses without bound, and a
// string quoter that matches the program's file formats.
#pragma once

#include <cstdint>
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

// The members of a top-level JSON object in document order, duplicates kept,
// so that a reader can let the last one win as it would reading sequentially.
// Nothing when the text is not a JSON object.
using JsonMembers = std::vector<std::pair<std::string, nlohmann::ordered_json>>;
std::optional<JsonMembers> parseJsonMembers(std::string_view text, int maxDepth);

// v as a signed 64-bit integer: any JSON integer within that range; nothing
// for a fraction, a text, another type, or an integer too large.
std::optional<std::int64_t> jsonInt64(const nlohmann::ordered_json& v);

// s as a JSON string literal: UTF-8 kept as it is (ill-formed bytes become
// U+FFFD), control characters escaped, and "<", ">", "&" as \u003c, \u003e,
// \u0026 so that the text is safe inside HTML.
std::string jsonQuote(std::string_view s);

}  // namespace pemra
