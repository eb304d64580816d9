#include "portal/json_read.h"

#include "util/json_text.h"
#include "util/utf.h"

namespace pemra::jsonread {

Json parse(std::string_view text) {
  // A byte-order mark is no part of a JSON text, and one sent over the network
  // must not begin with it; the parser alone would skip it.
  if (text.starts_with("\xEF\xBB\xBF")) return Json(Json::value_t::discarded);
  return parseJsonLenient(text, kMaxDepth);
}

void Reader::text(const Json& v, std::string& out) {
  if (v.is_null()) return;
  if (v.is_string())
    out = v.get<std::string>();
  else
    failed = true;
}

void Reader::flag(const Json& v, bool& out) {
  if (v.is_null()) return;
  if (v.is_boolean())
    out = v.get<bool>();
  else
    failed = true;
}

void Reader::int64(const Json& v, std::int64_t& out) {
  if (v.is_null()) return;
  if (auto n = jsonInt64(v))
    out = *n;
  else
    failed = true;  // text, a fraction, or too large
}

void Reader::object(const Json& v,
                    const std::function<void(const std::string&, const Json&)>& field) {
  if (v.is_null()) return;
  if (!v.is_object()) {
    failed = true;
    return;
  }
  for (auto it = v.begin(); it != v.end(); ++it) field(toLowerAscii(it.key()), it.value());
}

void Reader::array(const Json& v, const std::function<void(const Json&)>& element) {
  if (v.is_null()) return;
  if (!v.is_array()) {
    failed = true;
    return;
  }
  for (const auto& e : v) element(e);
}

}  // namespace pemra::jsonread
