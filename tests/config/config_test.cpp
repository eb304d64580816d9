#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "config/config.h"
#include "config/config_store.h"
#include "support/test_app.h"
#include "support/test_env.h"
#include "util/paths.h"

namespace pemra {
namespace {

using test::readFile;
using test::TestApp;
using test::writeFile;

std::string golden(const std::string& name) {
  return readFile(joinPath(test::testPath("PEMRA_SOURCE_DIR"), "tests/config/golden/" + name));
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
  return c;
}

TEST(ConfigFile, MatchesTheGoldenFilesByteForByte) {
  Config withEmptySeen;
  withEmptySeen.Seen = std::vector<std::string>{};
  Config full = fullConfig();
  full.Token.clear();
  struct Case {
    Config cfg;
    std::string file;
  } cases[] = {
      {Config{}, "defaults.json"}, {withEmptySeen, "empty_seen.json"}, {full, "full.json"}};
  for (const auto& c : cases) {
    std::string want = golden(c.file);
    ASSERT_FALSE(want.empty()) << c.file;
    EXPECT_EQ(encodeConfig(c.cfg), want) << c.file;
    EXPECT_EQ(decodeConfig(want), c.cfg) << c.file;  // and reads back to the same record
  }
}

TEST(ConfigFile, SaveNeverWritesThePlainTokenAndReplacesThroughTmp) {
  TestApp t;
  t.app.cfg = fullConfig();
  saveConfig(t.app);
  std::string written = readFile(t.configFile());
  EXPECT_EQ(written, golden("full.json"));
  EXPECT_EQ(written.find("plain-never-written"), std::string::npos);
  EXPECT_FALSE(test::fileExists(t.configFile() + ".tmp"));
  EXPECT_EQ(t.fake.system->durableWrites, 1);
}

TEST(ConfigFile, FailedWriteLogsAndLeavesTheFileUntouched) {
  TestApp t;
  writeFile(t.configFile(), "{\"interval_seconds\": 60}");
  t.fake.system->failWrites = "open config.json.tmp: Access is denied.";
  saveConfig(t.app);
  EXPECT_EQ(readFile(t.configFile()), "{\"interval_seconds\": 60}");
  EXPECT_NE(t.log().find("保存配置失败: open config.json.tmp: Access is denied."),
            std::string::npos);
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
TEST(LoadConfig, TheKeptRecordSurvivesASaveAndALoad) {
  for (const char* file :
       {R"({"popup_on": "", "pop5p_on": "new_any", "interval_seconds": 30})",
        R"({"token": "tok-1", "popup_on": "", "auto_hide_sec": -3, "seen": [null, "a"]})",
        R"({"token_enc": "c2VhbGVkLWZvcjpib2I6eA==", "interval_minutes": 0})", "[1]"}) {
    TestApp t;
    writeFile(t.configFile(), file);
    loadConfig(t.app);
    Config kept = t.app.cfg;
    saveConfig(t.app);
    loadConfig(t.app);
    EXPECT_EQ(t.app.cfg, kept) << file;
  }
}

TEST(LoadConfig, NoFileGivesDefaultsAndWritesNothing) {
  TestApp t;
  loadConfig(t.app);
  EXPECT_EQ(t.app.cfg, Config{});
  EXPECT_EQ(t.app.configPath, t.configFile());
  EXPECT_FALSE(test::fileExists(t.configFile()));
}

TEST(LoadConfig, HugeFileIsTreatedAsUnreadable) {
  TestApp t;
  std::string big = "{\"float_x\": 3, \"pad\": \"" + std::string(kMaxConfigBytes, 'x') + "\"}";
  writeFile(t.configFile(), big);
  loadConfig(t.app);
  EXPECT_EQ(t.app.cfg.FloatX, 0);
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A config.json that exists but is not a JSON object is kept, not overwritten:
// one log line says why and where, the file moves to config.json.broken
// (replacing an older one), the run goes on with the defaults and the first
// save writes a new config.json.
TEST(LoadConfig, BrokenFileIsMovedAsideWithItsReasonAndPlace) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"truncated", "{\n  \"token_enc\": \"c2VhbGVk\",\n  \"seen\": [\n    \"SP1\",\n    \"SP",
       "内容不完整，在第 5 行第 8 列"},
      {"trailing comma", "{\n  \"interval_seconds\": 60,\n  \"popup_on\": \"never\",\n}",
       "多余的逗号，在第 3 行第 22 列"},
      {"a hand-edit without quotes", "{\n  \"popup_on\": never\n}",
       "JSON 格式错误，在第 2 行第 15 列"},
      {"a list", "[\"interval_seconds\", 60]", "不是 JSON 对象，在第 1 行第 1 列"},
      {"a string", "\"x\"", "不是 JSON 对象，在第 1 行第 1 列"},
      {"a number too large", "{\"float_x\": 1e999}", "数值超出范围，在第 1 行第 13 列"},
      {"binary garbage", std::string("PK\x03\x04\x00\xff\xfe\x01", 8),
       "JSON 格式错误，在第 1 行第 1 列"},
      {"too large", std::string(kMaxConfigBytes + 1, ' '), "文件大于 16777216 字节"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp t;
    std::string kept = t.configFile() + ".broken";
    writeFile(kept, "an older broken file");
    writeFile(t.configFile(), c.bytes);
    loadConfig(t.app);
    EXPECT_EQ(t.app.cfg, Config{});
    EXPECT_EQ(count(t.log(), "配置文件"), 1u);
    EXPECT_NE(t.log().find("配置文件无法使用（" + c.reason + "），已移到 " + kept +
                           "，本次使用默认设置\n"),
              std::string::npos)
        << t.log();
    EXPECT_EQ(readFile(kept), c.bytes);
    EXPECT_FALSE(test::fileExists(t.configFile()));
    saveConfig(t.app);
    EXPECT_EQ(readFile(t.configFile()), golden("defaults.json"));
    EXPECT_EQ(readFile(kept), c.bytes);
  }
}

// Files that can be read as an object stay where they are, whatever their
// values; an empty file holds nothing to keep and is only logged.
TEST(LoadConfig, UsableOrEmptyFileIsNeverMoved) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t logLines;
  } cases[] = {
      {"valid", R"({"interval_seconds": 60})", 0},
      {"bad values", R"({"interval_seconds": "60", "seen": 3, "float_on": "yes"})", 0},
      {"a byte-order mark (as some editors write)", "\xEF\xBB\xBF{\"float_x\": 5}", 0},
      {"empty", "", 1},
      {"white space only", " \r\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp t;
    writeFile(t.configFile() + ".broken", "an older broken file");
    writeFile(t.configFile(), c.bytes);
    loadConfig(t.app);
    EXPECT_EQ(readFile(t.configFile()), c.bytes);
    EXPECT_EQ(readFile(t.configFile() + ".broken"), "an older broken file");
    EXPECT_EQ(count(t.log(), "配置文件是空的，本次使用默认设置"), c.logLines);
    EXPECT_EQ(t.log().find("配置文件无法使用"), std::string::npos);
  }
}

// A config.json that cannot even be opened as a file (here a folder) is
// moved aside like a broken one.
TEST(LoadConfig, UnreadableFileIsMovedAsideToo) {
  TestApp t;
  writeFile(joinPath(t.configFile(), "inside"), "kept");
  loadConfig(t.app);
  EXPECT_EQ(t.app.cfg, Config{});
  EXPECT_NE(t.log().find("配置文件无法使用（读取失败："), std::string::npos) << t.log();
  EXPECT_EQ(readFile(joinPath(t.configFile() + ".broken", "inside")), "kept");
  saveConfig(t.app);
  EXPECT_EQ(readFile(t.configFile()), golden("defaults.json"));
}

// When the broken file cannot be moved aside either, nothing overwrites it
// for the rest of the run; the next start tries again.
TEST(LoadConfig, BrokenFileThatCannotBeMovedIsNeverOverwritten) {
  TestApp t;
  writeFile(joinPath(t.configFile() + ".broken", "in-the-way"), "a folder");
  writeFile(t.configFile(), "{\"interval_seconds\": 60,}");
  loadConfig(t.app);
  EXPECT_EQ(t.app.cfg, Config{});
  EXPECT_NE(t.log().find("配置文件无法使用（多余的逗号，在第 1 行第 24 列），也没能移到 " +
                         t.configFile() + ".broken: "),
            std::string::npos)
      << t.log();
  t.app.cfg.IntervalSec = 90;
  saveConfig(t.app);
  EXPECT_EQ(readFile(t.configFile()), "{\"interval_seconds\": 60,}");
  EXPECT_FALSE(test::fileExists(t.configFile() + ".tmp"));
  EXPECT_NE(t.log().find("保存配置失败: 配置文件无法使用也没能移开，本次不覆盖它"),
            std::string::npos);

  std::filesystem::remove_all(fsPath(t.configFile() + ".broken"));
  loadConfig(t.app);
  EXPECT_EQ(readFile(t.configFile() + ".broken"), "{\"interval_seconds\": 60,}");
  saveConfig(t.app);
  EXPECT_EQ(readFile(t.configFile()), golden("defaults.json"));
}

TEST(LoadConfig, PlainTokenIsMigratedAndSavedBeforeTheBounds) {
  TestApp t;
  writeFile(t.configFile(), R"({"token": "tok-123", "interval_seconds": 0})");
  loadConfig(t.app);
  EXPECT_EQ(t.app.cfg.Token, "tok-123");
  EXPECT_FALSE(t.app.cfg.TokenEnc.empty());
  EXPECT_EQ(t.app.cfg.IntervalSec, 30);  // bounded in memory
  std::string file = readFile(t.configFile());
  EXPECT_EQ(file.find("tok-123"), std::string::npos);
  EXPECT_EQ(file.find("\"token\""), std::string::npos);
  EXPECT_NE(file.find("\"interval_seconds\": 0,"), std::string::npos);  // as read
  EXPECT_NE(t.log().find("已把明文令牌迁移为 DPAPI 密文"), std::string::npos);
}

TEST(LoadConfig, SealedTokenWinsOverAPlainOne) {
  TestApp t;
  writeFile(t.configFile(),
            R"({"token": "old-plain", "token_enc": "c2VhbGVkLWZvcjphbGljZTpuZXc="})");
  loadConfig(t.app);
  EXPECT_EQ(t.app.cfg.Token, "new");  // "sealed-for:alice:new"
  saveConfig(t.app);
  std::string file = readFile(t.configFile());
  EXPECT_EQ(file.find("\"token\":"), std::string::npos);
  EXPECT_NE(file.find("\"token_enc\": \"c2VhbGVkLWZvcjphbGljZTpuZXc=\""), std::string::npos);
}

TEST(LoadConfig, FailedSealKeepsThePlainTokenForThisRunOnly) {
  TestApp t;
  writeFile(t.configFile(), R"({"token": "tok-123"})");
  t.fake.sealer->failWith = "Access is denied.";
  loadConfig(t.app);
  EXPECT_EQ(t.app.cfg.Token, "tok-123");
  EXPECT_NE(t.log().find("令牌加密失败: Access is denied."), std::string::npos);
  saveConfig(t.app);
  EXPECT_EQ(readFile(t.configFile()).find("tok-123"), std::string::npos);
}

}  // namespace
}  // namespace pemra
