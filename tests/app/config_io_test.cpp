// The app's settings file: what loading and saving app.cfg put in the log.
#include <gtest/gtest.h>

#include "app/config_io.h"
#include "support/test_app.h"

namespace pemra {
namespace {

using test::readFile;
using test::TestApp;
using test::writeFile;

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

}  // namespace
}  // namespace pemra
