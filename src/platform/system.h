// Process-level facilities: environment, the program's own path, durable file
// replacement, stack traces and the immediate exit.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace pemra::platform {

class System {
 public:
  virtual ~System() = default;
  // The environment variable's value as UTF-8, empty when unset.
  virtual std::string env(std::string_view name) const = 0;
  // Where the user's settings folder and local cache folder live: %APPDATA%
  // and %LOCALAPPDATA% on Windows; on Linux those when set, else the XDG
  // folders. Empty when the system names none.
  virtual std::string userConfigRoot() const = 0;
  virtual std::string userCacheRoot() const = 0;
  // The user who runs the program, as the system names it: the SID of the
  // process token's user on Windows ("S-1-5-21-…"), the effective uid on
  // Linux. Empty when the system cannot say.
  virtual std::string userIdentity() const = 0;
  // The full path of the running program.
  virtual std::string selfPath() const = 0;
  // The command line as UTF-8 texts, the program name first.
  virtual std::vector<std::string> commandLine() const = 0;
  // Writes bytes to path (created or truncated, owner-only where the system has
  // such bits) and flushes them to the disk before returning.
  virtual std::expected<void, std::string> writeFileDurably(const std::string& path,
                                                            std::string_view bytes) = 0;
  // Moves from onto to, replacing to in one step.
  virtual std::expected<void, std::string> replaceFile(const std::string& from,
                                                       const std::string& to) = 0;
  // The calling thread's stack as multi-line text, innermost frame first.
  virtual std::string stackTrace() const = 0;
  // Ends the process at once, without any clean-up. (The test back end records
  // the call and returns.)
  virtual void exitNow(int code) = 0;
  // Names the calling thread for the system's tools (debuggers, process
  // lists); where the system keeps short names, only the first characters.
  virtual void nameThisThread(const std::string& name) const { (void)name; }
};

}  // namespace pemra::platform
