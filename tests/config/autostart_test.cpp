#include <gtest/gtest.h>

#include <filesystem>

#include "config/autostart.h"
#include "platform/fake/fake_platform.h"
#include "platform/file.h"
#include "platform/platform.h"
#include "support/env.h"
#include "support/temp_dir.h"
#include "util/paths.h"
#include "util/utf.h"
#ifdef _WIN32
#include "platform/win32/win_autostart.h"
#endif

namespace pemra::test {
namespace {

#ifdef _WIN32
// The Windows back end's store, over fake processes.
TEST(Autostart, RunKeyStoreDrivesRegHiddenWithTheQuotedPath) {
  fake::FakeProcesses procs;
  auto store = win32::makeRunKeyAutostart(procs);
  const std::string key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  EXPECT_TRUE(store->enabled());  // the fake's reg ends with status 0
  store->set(true, "C:\\Program Files\\Pemra\\pemra.exe");
  store->set(false, "");
  auto started = procs.started();
  ASSERT_EQ(started.size(), 3u);
  using V = std::vector<std::string>;
  EXPECT_EQ(started[0].args, (V{"query", key, "/v", "RavoApprovalTray"}));
  EXPECT_EQ(started[1].args, (V{"add", key, "/v", "RavoApprovalTray", "/t", "REG_SZ", "/d",
                                "\"C:\\Program Files\\Pemra\\pemra.exe\"", "/f"}));
  EXPECT_EQ(started[2].args, (V{"delete", key, "/v", "RavoApprovalTray", "/f"}));
  for (const auto& s : started) {
    EXPECT_EQ(s.program, "reg");
    EXPECT_TRUE(s.hidden);
  }
}

TEST(Autostart, RegThatCannotStartMeansNotEnabled) {
  fake::FakeProcesses procs;
  procs.failWith = "exec: \"reg\": not found";
  auto store = win32::makeRunKeyAutostart(procs);
  EXPECT_FALSE(store->enabled());
  store->set(true, "C:\\pemra.exe");  // nothing reported, nothing thrown
}
#endif

TEST(Autostart, RegistersTheRunningProgram) {
  fake::FakeAutostart store;
  fake::FakeSystem sys;
  sys.selfPathValue = "C:\\Users\\王 晓明\\Pemra\\pemra.exe";
  EXPECT_FALSE(autostartEnabled(store));
  setAutostart(store, sys, true);
  EXPECT_TRUE(autostartEnabled(store));
  setAutostart(store, sys, false);
  EXPECT_FALSE(autostartEnabled(store));
  EXPECT_EQ(store.changes(),
            (std::vector<std::string>{"on:C:\\Users\\王 晓明\\Pemra\\pemra.exe", "off"}));
}

// What the system store holds for the registration, as text.
std::string storedEntry(const TempDir& dir) {
  if (windowsBuild()) {
    std::string out = dir.file("run.reg");
    auto procs = platform::makeNativePlatform();
    auto p = procs->processes->start(platform::hiddenCmd(
        "reg", {"export", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", out, "/y"}));
    if (!p || (*p)->wait() != 0) return "";
    std::string raw = readFile(out);
    if (raw.size() >= 2 && raw[0] == '\xff' && raw[1] == '\xfe') raw.erase(0, 2);
    std::u16string wide(raw.size() / 2, u'\0');
    for (std::size_t i = 0; i < wide.size(); ++i)
      wide[i] = static_cast<char16_t>(static_cast<unsigned char>(raw[2 * i]) |
                                      (static_cast<unsigned char>(raw[2 * i + 1]) << 8));
    return utf16ToUtf8(wide);
  }
  std::string f =
      platform::joinPath(platform::joinPath(dir.path(), "autostart"), "RavoApprovalTray.desktop");
  return fileExists(f) ? readFile(f) : "";
}

// The real store of this build: the Run value through reg under Wine, the XDG
// entry on Linux (pointed at the test's folder).
TEST(Autostart, SystemStoreRoundTripsAPathWithBlanks) {
  TempDir dir;
  if (!windowsBuild()) setEnv("XDG_CONFIG_HOME", dir.path());
  auto os = platform::makeNativePlatform();
  platform::AutostartStore& store = *os->autostart;
  store.set(false, "");
  EXPECT_FALSE(store.enabled());

  std::string first =
      windowsBuild() ? "C:\\Program Files\\Pemra Old\\pemra.exe" : "/opt/Pemra Old/pemra";
  std::string moved = windowsBuild() ? "C:\\Users\\Test User\\Pemra\\pemra.exe"
                                     : "/home/test user/Pemra $HOME/pemra";
  store.set(true, first);
  EXPECT_TRUE(store.enabled());
  store.set(true, moved);  // replaces: the entry follows the program file
  EXPECT_TRUE(store.enabled());
  std::string entry = storedEntry(dir);
  if (windowsBuild()) {
    EXPECT_NE(
        entry.find(
            "\"RavoApprovalTray\"=\"\\\"C:\\\\Users\\\\Test User\\\\Pemra\\\\pemra.exe\\\"\""),
        std::string::npos)
        << entry;
  } else {
    EXPECT_NE(entry.find("\nExec=\"/home/test user/Pemra \\\\$HOME/pemra\"\n"), std::string::npos)
        << entry;
  }
  EXPECT_EQ(entry.find("Old"), std::string::npos) << entry;

  store.set(false, "");
  EXPECT_FALSE(store.enabled());
  store.set(false, "");  // deleting what is not there changes nothing
  EXPECT_FALSE(store.enabled());
  EXPECT_EQ(storedEntry(dir).find("RavoApprovalTray\""), std::string::npos);
}

}  // namespace
}  // namespace pemra::test
