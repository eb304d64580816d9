// Where the Linux build keeps its settings and its downloads: APPDATA and
// LOCALAPPDATA when set (so both builds can share one folder, and the tests
// can point the program anywhere), else the XDG folders, else under HOME.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "config/config.h"
#include "platform/platform.h"

namespace pemra::test {
namespace {

struct RootCase {
  std::optional<std::string> windowsVar, xdgVar, home;
  std::string want;
};

void setOrUnset(const char* name, const std::optional<std::string>& v) {
  if (v)
    setenv(name, v->c_str(), 1);
  else
    unsetenv(name);
}

TEST(LinuxSystem, SettingsAndCacheRoots) {
  const RootCase cases[] = {
      {"/w/roaming", "/x/config", "/home/u", "/w/roaming"},
      {std::nullopt, "/x/config", "/home/u", "/x/config"},
      {"", "/x/config", "/home/u", "/x/config"},
      {std::nullopt, "relative/config", "/home/u", "/home/u/SUB"},
      {std::nullopt, std::nullopt, "/home/u", "/home/u/SUB"},
      {std::nullopt, std::nullopt, std::nullopt, ""},
  };
  auto os = platform::makeNativePlatform();
  for (bool cache : {false, true}) {
    const char* windowsName = cache ? "LOCALAPPDATA" : "APPDATA";
    const char* xdgName = cache ? "XDG_CACHE_HOME" : "XDG_CONFIG_HOME";
    const std::string sub = cache ? ".cache" : ".config";
    for (const RootCase& c : cases) {
      setOrUnset(windowsName, c.windowsVar);
      setOrUnset(xdgName, c.xdgVar);
      setOrUnset("HOME", c.home);
      std::string want = c.want;
      if (auto at = want.find("SUB"); at != std::string::npos) want.replace(at, 3, sub);
      SCOPED_TRACE(std::string(windowsName) + " -> " + want);
      EXPECT_EQ(cache ? os->system->userCacheRoot() : os->system->userConfigRoot(), want);
    }
  }
  unsetenv("APPDATA");
  setenv("XDG_CONFIG_HOME", "/x/config", 1);
  EXPECT_EQ(configDir(*os->system), "/x/config/RavoApprovalTray");
}

}  // namespace
}  // namespace pemra::test
