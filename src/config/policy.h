// Policies: settings an IT department fixes for every user of a machine. They
// are read from the platform's policy source, checked one by one (a bad value
// is logged and ignored, the rest still apply) and laid over the user's own
// settings in memory only: config.json keeps what the user chose, so that a
// policy that goes away gives the user's choice back.
//
// The table in policy.cpp is the one list of policies: reading, the
// diagnostics and the template check all walk it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "platform/policy_source.h"

namespace pemra {

struct Policy {
  std::optional<std::int64_t> intervalMinSec;    // the check interval is at least this
  std::optional<std::int64_t> intervalFixedSec;  // the check interval is exactly this
  std::optional<std::string> popupOn;
  std::optional<bool> showNews;
  std::optional<std::int64_t> autoHideSec;
  std::optional<bool> badgeOn;
  std::optional<bool> autostartOn;
  std::optional<bool> updatesOff;
  // Quiet hours: both or neither (a half pair is dropped); both "" turns them off.
  std::optional<std::string> quietFrom;
  std::optional<std::string> quietTo;
  std::optional<bool> quietWeekends;
  std::optional<std::string> portalBase;
  std::optional<std::array<std::string, 2>> trustedDomains;

  bool operator==(const Policy&) const = default;
};

enum class PolicyKind { Number, Text };

struct PolicyDef {
  std::string_view name;  // the registry value and the key of policy.json
  PolicyKind kind;
  // Sets the policy from a value of the right kind; the error is why it is unusable.
  std::optional<std::string> (*set)(Policy&, const platform::PolicyValue&);
};

std::span<const PolicyDef> policyTable();

// One policy that took effect, for the log and the diagnostics.
struct PolicyInForce {
  std::string name;
  std::string value;  // as shown: digits or the text
  std::string where;  // the scope it came from
};

struct PolicyRead {
  Policy policy;
  std::vector<PolicyInForce> inForce;  // in the table's order
  std::vector<std::string> log;        // bad values and unreadable places
};

// Scopes in order of precedence: for each policy the first usable value wins,
// so a machine policy beats a user policy. Names match without regard to case;
// names the table does not have are ignored.
PolicyRead readPolicy(const std::vector<platform::PolicyScope>& scopes);

// The settings in effect: own with the policy laid over it.
Config applyPolicy(const Config& own, const Policy& policy);

// effective with the fields a policy may decide taken from own.
Config ownOf(const Config& effective, const Config& own);

// The user's own settings after a change that turned before into after (both
// in effect): what the change set is the user's; what it left alone keeps the
// user's own value, so a policy's value is never written to config.json.
Config ownAfterChange(const Config& before, const Config& after, const Config& own);

// The settings-page fields (its JSON names) a policy decides, in the reply's
// order. The interval counts only when it is fixed; a minimum still lets the
// user choose above it.
std::vector<std::string> managedFields(const Policy& policy);

// A usable https base address: "https://host[:port][/path]" without user,
// query, fragment, blanks or control characters; the trailing "/" removed.
std::optional<std::string> httpsBase(std::string_view text);

}  // namespace pemra
