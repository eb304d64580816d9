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
};

// The settings at path: defaults, the file's values, the token (unsealed, or
// a plain one sealed and the file written at once, before the bounds), then
// the lower bounds. Failures of the token's sealer are logged where they occur.
LoadedConfig loadConfig(platform::System& sys, platform::Sealer& sealer, const std::string& path);

// Writes cfg without its plain token to path.tmp, then renames it over path.
// The error is the system's text of the write or of the rename; path is then
// untouched.
std::expected<void, std::string> writeConfig(platform::System& sys, const std::string& path,
                                             const Config& cfg);

}  // namespace pemra
