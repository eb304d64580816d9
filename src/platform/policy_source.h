// Where the policies an IT department sets come from: the registry's policy
// keys on Windows (machine first, then the user), a file under /etc on Linux.
// A source only hands over what is there; the core checks every value.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace pemra::platform {

// One value as the source holds it: a number (REG_DWORD, a JSON number) or
// text (REG_SZ, a JSON string).
using PolicyValue = std::variant<std::int64_t, std::string>;

struct PolicyEntryRaw {
  std::string name;
  PolicyValue value;
};

// The values of one place, with what could not be read there.
struct PolicyScope {
  std::string where;  // "HKLM", "HKCU", or the file's path
  std::vector<PolicyEntryRaw> values;
  std::vector<std::string> faults;  // already the system's text, for the log
};

class PolicySource {
 public:
  virtual ~PolicySource() = default;
  // Every place that exists, the one that wins first.
  virtual std::vector<PolicyScope> read() = 0;
};

}  // namespace pemra::platform
