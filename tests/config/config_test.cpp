#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "config/config.h"
#include "config/config_store.h"
#include "platform/fake/fake_platform.h"
#include "platform/file.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "support/test_log.h"
#include "util/paths.h"

namespace pemra {
namespace {

using test::readFile;
using test::writeFile;

// config.json in a per-user folder of the test's own, over the fake system
// and sealer, with the log (where the sealer's failures go) beside it.
class Store : public ::testing::Test {
 protected:
  Store() { sys.setEnv("APPDATA", dir.path()); }

  LoadedConfig load() { return loadConfig(sys, sealer, path); }

  test::TempDir dir;
  test::TestLog log;
  fake::FakeSystem sys;
  fake::FakeSealer sealer;
  std::string path =
      platform::joinPath(platform::joinPath(dir.path(), "RavoApprovalTray"), "config.json");
};

std::string golden(const std::string& name) {
  return readFile(
      platform::joinPath(test::testPath("PEMRA_SOURCE_DIR"), "tests/config/golden/" + name));
}

Config fullConfig() {
  Config c;
  c.Token = "plain-never-written";
  c.TokenEnc = "c2VhbGVk";
  c.IntervalMin = 1;
  c.IntervalSec = 5;
  c.Seen = std::vector<std::string>{"SP1", "<b>&"};
  c.LastNotify = "2026-11-28";
  c.PopupOn = "new_approval";
  c.ShowNews = true;
  c.AutoHideSec = 15;
  c.FloatOn = false;
  c.FloatX = -20;
  c.FloatY = 300;
  c.Ignored = {"approval:SP1"};
  c.SeenNotices = {"101", "102"};
  c.SkippedVer = "2.0.17";
  c.SnoozeUntil = 1795000000;
  c.Hotkey = "Ctrl+Shift+F9";
  return c;
}

TEST(ConfigFile, MatchesTheGoldenFilesByteForByte) {
  Config withEmptySeen;
  withEmptySeen.Seen = std::vector<std::string>{};
  Config full = fullConfig();
  full.Token.clear();
  // The keys of quiet hours and the pop-up snooze come before the shortcut, and only when set.
  Config moment = full;
  moment.QuietFrom = "22:00";
  moment.QuietTo = "07:30";
  moment.QuietWeekends = true;
  moment.PopupSnoozeUntil = -1;
  struct Case {
    Config cfg;
    std::string file;
  } cases[] = {{Config{}, "defaults.json"},
               {withEmptySeen, "empty_seen.json"},
               {full, "full.json"},
               {moment, "quiet_snooze.json"}};
  for (const auto& c : cases) {
    std::string want = golden(c.file);
    ASSERT_FALSE(want.empty()) << c.file;
    EXPECT_EQ(encodeConfig(c.cfg), want) << c.file;
    EXPECT_EQ(decodeConfig(want), c.cfg) << c.file;  // and reads back to the same record
  }
}

TEST_F(Store, TheFileIsInThePerUserFolder) { EXPECT_EQ(configFilePath(sys), path); }

TEST_F(Store, WriteNeverWritesThePlainTokenAndReplacesThroughTmp) {
  ASSERT_TRUE(writeConfig(sys, path, fullConfig()));  // the folder is made as well
  std::string written = readFile(path);
  EXPECT_EQ(written, golden("full.json"));
  EXPECT_EQ(written.find("plain-never-written"), std::string::npos);
  EXPECT_FALSE(test::fileExists(path + ".tmp"));
  EXPECT_EQ(sys.durableWrites, 1);
}

TEST_F(Store, FailedWriteGivesTheSystemsTextAndLeavesTheFileUntouched) {
  writeFile(path, "{\"interval_seconds\": 60}");
  sys.failWrites = "open config.json.tmp: Access is denied.";
  auto written = writeConfig(sys, path, fullConfig());
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "open config.json.tmp: Access is denied.");
  EXPECT_EQ(readFile(path), "{\"interval_seconds\": 60}");
}

// Reading rules, one field or file shape per case.
TEST(ConfigFile, ReadingRules) {
  struct Case {
    const char* name;
    std::string json;
    std::function<bool(const Config&)> check;
  } cases[] = {
      {"case-insensitive keys", R"({"Interval_Seconds": 60, "POPUP_ON": "never"})",
       [](const Config& c) { return c.IntervalSec == 60 && c.PopupOn == "never"; }},
      {"null keeps the default", R"({"interval_seconds": null, "seen": null})",
       [](const Config& c) { return c.IntervalSec == 30 && !c.Seen; }},
      {"wrong type resets only that field", R"({"interval_seconds": "60", "float_x": 7})",
       [](const Config& c) { return c.IntervalSec == 30 && c.FloatX == 7; }},
      {"fraction is the wrong type", R"({"auto_hide_sec": 1.5, "show_news": true})",
       [](const Config& c) { return c.AutoHideSec == 0 && c.ShowNews; }},
      {"list with a number is the wrong type", R"({"ignored": ["a", 1], "seen": ["x"]})",
       [](const Config& c) { return c.Ignored.empty() && c.Seen->at(0) == "x"; }},
      {"unknown keys ignored", R"({"colour": "blue", "float_y": 9})",
       [](const Config& c) { return c.FloatY == 9; }},
      {"invalid JSON gives all defaults", R"({"interval_seconds": 60,)",
       [](const Config& c) { return c == Config{}; }},
      {"not an object gives all defaults", R"([1, 2])",
       [](const Config& c) { return c == Config{}; }},
      {"a BOM is skipped", "\xEF\xBB\xBF{\"float_x\": 5}",
       [](const Config& c) { return c.FloatX == 5; }},
      {"the last duplicate wins", R"({"float_x": 1, "FLOAT_X": 2, "float_x": 3})",
       [](const Config& c) { return c.FloatX == 3; }},
      {"float_on false is kept", R"({"float_on": false})",
       [](const Config& c) { return c.FloatOn == false; }},
      {"int64 range", R"({"snooze_until": 9223372036854775807, "float_x": 9223372036854775808})",
       [](const Config& c) { return c.SnoozeUntil == INT64_MAX && c.FloatX == 0; }},
      {"a file without a shortcut keeps the default", R"({"float_x": 2})",
       [](const Config& c) { return c.Hotkey.empty() && c.FloatX == 2; }},
      {"the shortcut is read as written", R"({"HOTKEY": "Alt+F2"})",
       [](const Config& c) { return c.Hotkey == "Alt+F2"; }},
  };
  for (const auto& c : cases) EXPECT_TRUE(c.check(decodeConfig(c.json))) << c.name;
}

TEST(ConfigFile, BadBytesAreReadWithoutThrowingAndLoseNothingElse) {
  // Ill-formed UTF-8 inside a text comes back as U+FFFD when written again.
  Config c = decodeConfig("{\"skipped_version\": \"2.0\xff\", \"float_x\": 4}");
  EXPECT_EQ(c.SkippedVer, "2.0\uFFFD");
  EXPECT_EQ(c.FloatX, 4);
  EXPECT_NE(encodeConfig(c).find("\"skipped_version\": \"2.0\uFFFD\""), std::string::npos);
  // Deep nesting in one value drops that value only.
  std::string deep = "{\"token_enc\": \"abc\", \"seen\": " + std::string(100000, '[') +
                     std::string(100000, ']') + "}";
  c = decodeConfig(deep);
  EXPECT_EQ(c.TokenEnc, "abc");
  EXPECT_FALSE(c.Seen);
}

TEST(ConfigFile, LowerBounds) {
  struct Case {
    std::string json;
    std::int64_t sec, min, hide;
    std::string popup;
  } cases[] = {
      {R"({"interval_seconds": 4})", 30, 3, 0, "new_any"},
      {R"({"interval_seconds": 5})", 5, 3, 0, "new_any"},
      {R"({"interval_minutes": 0, "auto_hide_sec": -1, "popup_on": ""})", 30, 3, 0, "new_any"},
      {R"({"popup_on": "sometimes", "interval_seconds": 100000})", 100000, 3, 0, "sometimes"},
  };
  for (const auto& c : cases) {
    Config cfg = decodeConfig(c.json);
    applyLowerBounds(cfg);
    EXPECT_EQ(cfg.IntervalSec, c.sec) << c.json;
    EXPECT_EQ(cfg.IntervalMin, c.min) << c.json;
    EXPECT_EQ(cfg.AutoHideSec, c.hide) << c.json;
    EXPECT_EQ(cfg.PopupOn, c.popup) << c.json;
  }
}

// What the program keeps after loading is what it loads again after a save,
// also where the file held a value that the writer leaves out (an empty
// popup_on, which the bounds fill in) or a token still in plain text.
TEST_F(Store, TheKeptRecordSurvivesASaveAndALoad) {
  for (const char* file :
       {R"({"popup_on": "", "pop5p_on": "new_any", "interval_seconds": 30})",
        R"({"token": "tok-1", "popup_on": "", "auto_hide_sec": -3, "seen": [null, "a"]})",
        R"({"token_enc": "c2VhbGVkLWZvcjpib2I6eA==", "interval_minutes": 0})", "[1]"}) {
    writeFile(path, file);
    Config kept = load().cfg;
    ASSERT_TRUE(writeConfig(sys, path, kept)) << file;
    EXPECT_EQ(load().cfg, kept) << file;
  }
}

TEST_F(Store, NoFileGivesDefaultsAndWritesNothing) {
  LoadedConfig loaded = load();
  EXPECT_EQ(loaded.cfg, Config{});
  EXPECT_TRUE(loaded.log.empty());
  EXPECT_FALSE(test::fileExists(path));
}

TEST_F(Store, HugeFileIsTreatedAsUnreadable) {
  std::string big = "{\"float_x\": 3, \"pad\": \"" + std::string(kMaxConfigBytes, 'x') + "\"}";
  writeFile(path, big);
  EXPECT_EQ(load().cfg.FloatX, 0);
}

TEST_F(Store, PlainTokenIsMigratedAndSavedBeforeTheBounds) {
  writeFile(path, R"({"token": "tok-123", "interval_seconds": 0})");
  LoadedConfig loaded = load();
  EXPECT_EQ(loaded.cfg.Token, "tok-123");
  EXPECT_FALSE(loaded.cfg.TokenEnc.empty());
  EXPECT_EQ(loaded.cfg.IntervalSec, 30);  // bounded in memory
  std::string file = readFile(path);
  EXPECT_EQ(file.find("tok-123"), std::string::npos);
  EXPECT_EQ(file.find("\"token\""), std::string::npos);
  EXPECT_NE(file.find("\"interval_seconds\": 0,"), std::string::npos);  // as read
  EXPECT_EQ(loaded.log, std::vector<std::string>{"已把明文令牌迁移为 DPAPI 密文"});
}

TEST_F(Store, AFailedMigrationSaveIsReportedBeforeTheMigration) {
  writeFile(path, R"({"token": "tok-123"})");
  sys.failWrites = "open config.json.tmp: Access is denied.";
  LoadedConfig loaded = load();
  EXPECT_EQ(loaded.cfg.Token, "tok-123");
  EXPECT_FALSE(loaded.cfg.TokenEnc.empty());  // sealed for this run
  EXPECT_EQ(loaded.log,
            (std::vector<std::string>{"保存配置失败: open config.json.tmp: Access is denied.",
                                      "已把明文令牌迁移为 DPAPI 密文"}));
  EXPECT_EQ(readFile(path), R"({"token": "tok-123"})");
}

TEST_F(Store, SealedTokenWinsOverAPlainOne) {
  writeFile(path, R"({"token": "old-plain", "token_enc": "c2VhbGVkLWZvcjphbGljZTpuZXc="})");
  LoadedConfig loaded = load();
  EXPECT_EQ(loaded.cfg.Token, "new");  // "sealed-for:alice:new"
  EXPECT_TRUE(loaded.log.empty());
  ASSERT_TRUE(writeConfig(sys, path, loaded.cfg));
  std::string file = readFile(path);
  EXPECT_EQ(file.find("\"token\":"), std::string::npos);
  EXPECT_NE(file.find("\"token_enc\": \"c2VhbGVkLWZvcjphbGljZTpuZXc=\""), std::string::npos);
}

TEST_F(Store, FailedSealKeepsThePlainTokenForThisRunOnly) {
  writeFile(path, R"({"token": "tok-123"})");
  sealer.failWith = "Access is denied.";
  LoadedConfig loaded = load();
  EXPECT_EQ(loaded.cfg.Token, "tok-123");
  EXPECT_TRUE(loaded.log.empty());  // nothing was migrated
  EXPECT_NE(log.text().find("令牌加密失败: Access is denied."), std::string::npos);
  ASSERT_TRUE(writeConfig(sys, path, loaded.cfg));
  EXPECT_EQ(readFile(path).find("tok-123"), std::string::npos);
}

}  // namespace
}  // namespace pemra
