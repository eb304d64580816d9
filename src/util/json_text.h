// JSON reading that never throws and never recurses without bound, and a
// string quoter that matches the program's file formats.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace pemra {

// Parses text as JSON. Ill-formed UTF-8 becomes U+FFFD first; values nested
// deeper than maxDepth are dropped (an object key holding one disappears);
// invalid JSON gives a discarded value (is_discarded() is true).
nlohmann::ordered_json parseJsonLenient(std::string_view text, int maxDepth);

// s as a JSON string literal: UTF-8 kept as it is (ill-formed bytes become
// U+FFFD), control characters escaped, and "<", ">", "&" as \u003c, \u003e,
// \u0026 so that the text is safe inside HTML.
std::string jsonQuote(std::string_view s);

}  // namespace pemra
