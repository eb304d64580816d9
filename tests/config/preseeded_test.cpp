// config.defaults.json beside the program: the first start's settings, as
// the installer was told them; the user's own config.json always wins.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/config.h"
#include "config/config_store.h"
#include "platform/fake/fake_platform.h"
#include "platform/file.h"
#include "support/temp_dir.h"
#include "util/paths.h"

namespace pemra {
namespace {

struct Preseeded : ::testing::Test {
  Preseeded() {
    programDir = platform::joinPath(dir.path(), "Program Files");
    std::filesystem::create_directories(fsPath(programDir));
    fake.system->selfPathValue = platform::joinPath(programDir, "pemra.exe");
    configPath =
        platform::joinPath(platform::joinPath(dir.path(), "RavoApprovalTray"), "config.json");
  }
  LoadedConfig load() { return loadConfig(*fake.system, *fake.sealer, configPath); }
  void seed(const std::string& bytes) {
    test::writeFile(platform::joinPath(programDir, kPreseededFile), bytes);
  }
  test::TempDir dir;
  fake::FakePlatform fake;
  std::string programDir, configPath;
};

TEST_F(Preseeded, GivesTheFirstStartsSettingsWithoutWritingAnything) {
  seed(R"({"popup_on": "never", "interval_seconds": 300, "show_news": true,
           "auto_hide_sec": 60, "float_on": false})");
  LoadedConfig l = load();
  EXPECT_EQ(l.cfg.PopupOn, "never");
  EXPECT_EQ(l.cfg.IntervalSec, 300);
  EXPECT_TRUE(l.cfg.ShowNews);
  EXPECT_EQ(l.cfg.AutoHideSec, 60);
  EXPECT_EQ(l.cfg.FloatOn, false);
  EXPECT_FALSE(std::filesystem::exists(fsPath(configPath)));
}

TEST_F(Preseeded, TheUsersOwnFileWins) {
  seed(R"({"popup_on": "never", "interval_seconds": 300})");
  test::writeFile(configPath, R"({"interval_seconds": 45})");
  LoadedConfig l = load();
  EXPECT_EQ(l.cfg.IntervalSec, 45);
  EXPECT_EQ(l.cfg.PopupOn, "new_any");  // the user's file has no rule: the default, not the seed
}

TEST_F(Preseeded, BadValuesAndOtherKeysAreLoggedAndLeftOut) {
  const std::pair<const char*, std::size_t> cases[] = {
      {R"({"popup_on": "sometimes"})", 1},
      {R"({"interval_seconds": 5, "auto_hide_sec": -1})", 2},
      {R"({"interval_seconds": "300", "show_news": 1})", 2},
      {R"({"token": "pat_secret", "token_enc": "AAAA", "seen": []})", 3},
  };
  for (const auto& [bytes, bad] : cases) {
    SCOPED_TRACE(bytes);
    seed(bytes);
    LoadedConfig l = load();
    Config defaults;
    l.cfg.Token.clear();
    EXPECT_EQ(encodeConfig(l.cfg), encodeConfig(defaults));
    EXPECT_TRUE(l.cfg.Token.empty());
    std::size_t ignored = 0;
    for (const std::string& line : l.log) {
      if (line.find("已忽略") != std::string::npos) ++ignored;
      EXPECT_EQ(line.find("pat_secret"), std::string::npos) << line;
    }
    EXPECT_EQ(ignored, bad);
  }
  seed("{not json");
  LoadedConfig l = load();
  EXPECT_EQ(l.cfg, Config{});
  EXPECT_FALSE(l.log.empty());
}

}  // namespace
}  // namespace pemra
