#include "context/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "context/config_io.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace pemra {
namespace {

using test::TestApp;

TEST(ChangeSettings, WritesOnlyWhenTheChangeSaysSoAndHoldsTheLockMeanwhile) {
  TestApp t;
  loadConfig(t.app);
  changeSettings(t.app, [&](Config& c) {
    // The lock is taken: another thread cannot get it while the change runs.
    bool free = true;
    std::thread([&] {
      free = t.app.stateMu.try_lock();
      if (free) t.app.stateMu.unlock();
    }).join();
    EXPECT_FALSE(free);
    c.PopupOn = "never";
    return false;
  });
  EXPECT_FALSE(std::filesystem::exists(t.configFile()));
  EXPECT_EQ(t.app.cfg.PopupOn, "never");

  changeSettings(t.app, [](Config& c) {
    c.AutoHideSec = 42;
    return true;
  });
  std::string saved = test::readFile(t.configFile());
  EXPECT_NE(saved.find("\"auto_hide_sec\": 42"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"popup_on\": \"never\""), std::string::npos) << saved;
}

}  // namespace
}  // namespace pemra
