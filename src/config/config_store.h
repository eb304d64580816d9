// Loading the settings at start and writing them whole through config.json.tmp.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "config/config.h"
#include "platform/sealer.h"
#include "platform/system.h"

namespace pemra {

// config.json in the per-user folder.
std::string configFilePath(const platform::System& sys);

struct LoadedConfig {
  Config cfg;
  // What loading did, for the caller's log, in order.
  std::vector<std::string> log;
  // An unusable file stayed in place (it could not be moved aside): nothing
  // may be written over it for the rest of the run.
  bool held = false;
};

// The settings at path: defaults, the file's values, the token (unsealed, or
// a plain one sealed and the file written at once, before the bounds), then
// the lower bounds. Failures of the token's sealer are logged where they occur.
// A file that exists but is not a JSON object (or cannot be read, or is too
// large) is logged with why and where, moved to config.json.broken (replacing
// an older one) and the defaults are used; an empty one is only logged.
LoadedConfig loadConfig(platform::System& sys, platform::Sealer& sealer, const std::string& path);

// Writes cfg without its plain token to path.tmp, then renames it over path.
// The error is the system's text of the write or of the rename; path is then
// untouched.
std::expected<void, std::string> writeConfig(platform::System& sys, const std::string& path,
                                             const Config& cfg);

}  // namespace pemra
