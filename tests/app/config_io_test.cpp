// The app's settings file: what loading and saving app.cfg put in the log.
#include <gtest/gtest.h>

#include <filesystem>

#include "context/config_io.h"
#include "platform/file.h"
#include "support/test_app.h"
#include "support/test_env.h"
#include "util/paths.h"

namespace pemra {
namespace {

using test::readFile;
using test::TestApp;
using test::writeFile;

std::string golden(const std::string& name) {
  return readFile(
      platform::joinPath(test::testPath("PEMRA_SOURCE_DIR"), "tests/config/golden/" + name));
}

TEST(ConfigIo, LoadFillsThePathAndTheRecordAndLogsTheMigration) {
  TestApp t;
  writeFile(t.configFile(), R"({"token": "tok-123", "float_x": 7})");
  loadConfig(t.app);
  EXPECT_EQ(t.app.configPath, t.configFile());
  EXPECT_EQ(t.app.cfg.Token, "tok-123");
  EXPECT_EQ(t.app.cfg.FloatX, 7);
  EXPECT_NE(t.log().find("已把明文令牌迁移为 DPAPI 密文\n"), std::string::npos) << t.log();
}

TEST(ConfigIo, LoadWithoutAFileLogsNothing) {
  TestApp t;
  std::string before = t.log();
  loadConfig(t.app);
  EXPECT_EQ(t.app.configPath, t.configFile());
  EXPECT_EQ(t.app.cfg, Config{});
  EXPECT_EQ(t.log(), before);
}

TEST(ConfigIo, FailedSaveIsLoggedAndReturnedAndLeavesTheFileUntouched) {
  TestApp t;
  writeFile(t.configFile(), "{\"interval_seconds\": 60}");
  t.fake.system->failWrites = "open config.json.tmp: Access is denied.";
  auto saved = saveConfig(t.app);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "open config.json.tmp: Access is denied.");
  EXPECT_EQ(readFile(t.configFile()), "{\"interval_seconds\": 60}");
  EXPECT_NE(t.log().find("保存配置失败: open config.json.tmp: Access is denied.\n"),
            std::string::npos);
}

TEST(ConfigIo, SaveWritesTheRecordWithoutThePlainToken) {
  TestApp t;
  t.app.cfg.Token = "plain-never-written";
  t.app.cfg.FloatY = 300;
  ASSERT_TRUE(saveConfig(t.app));
  std::string written = readFile(t.configFile());
  EXPECT_EQ(written.find("plain-never-written"), std::string::npos);
  EXPECT_NE(written.find("\"float_y\": 300"), std::string::npos) << written;
  EXPECT_EQ(t.log().find("保存配置失败"), std::string::npos);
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
  writeFile(platform::joinPath(t.configFile(), "inside"), "kept");
  loadConfig(t.app);
  EXPECT_EQ(t.app.cfg, Config{});
  EXPECT_NE(t.log().find("配置文件无法使用（读取失败："), std::string::npos) << t.log();
  EXPECT_EQ(readFile(platform::joinPath(t.configFile() + ".broken", "inside")), "kept");
  saveConfig(t.app);
  EXPECT_EQ(readFile(t.configFile()), golden("defaults.json"));
}

// When the broken file cannot be moved aside either, nothing overwrites it
// for the rest of the run; the next start tries again.
TEST(LoadConfig, BrokenFileThatCannotBeMovedIsNeverOverwritten) {
  TestApp t;
  writeFile(platform::joinPath(t.configFile() + ".broken", "in-the-way"), "a folder");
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

}  // namespace
}  // namespace pemra
