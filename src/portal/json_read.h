// Reading the portal's JSON replies into records by one set of rules: keys
// match without regard to letter case (a later key overwrites an earlier
// one), keys a record does not know are skipped, null leaves a field as it
// is, and a value of the wrong type marks the whole decoding as failed while
// the other fields are still read.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace pemra::jsonread {

using Json = nlohmann::ordered_json;

// Deep enough for any reply; deeper parts of a kept-but-unread value are dropped.
inline constexpr int kMaxDepth = 256;

// Text as a JSON value; is_discarded() when it is not valid JSON, a text that
// begins with a byte-order mark included.
Json parse(std::string_view text);

struct Reader {
  bool failed = false;

  void text(const Json& v, std::string& out);
  void flag(const Json& v, bool& out);
  void int64(const Json& v, std::int64_t& out);
  // Calls field(lower-case key, value) for each member of an object; null
  // reads nothing; any other type fails.
  void object(const Json& v, const std::function<void(const std::string&, const Json&)>& field);
  // Calls element(value) for each element of an array; null reads nothing.
  void array(const Json& v, const std::function<void(const Json&)>& element);
};

}  // namespace pemra::jsonread
