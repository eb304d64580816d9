// Windows: another process holds config.json open without sharing it, so the
// save cannot replace it. The failure is logged, the old file stays, memory
// keeps the change, and the next save after the holder lets go writes it all.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "faults/native_app.h"
#include "helpers/saved_states.h"

namespace pemra::test {
namespace {

TEST(SaveFaults, FileHeldOpenByAnotherProcessIsLoggedAndSavedLater) {
  TempDir dir;
  NativeApp n(dir.file("cfg"), dir.file("log"));
  n.save(savedState(1));
  ASSERT_EQ(n.file(), savedBytes(savedState(1)));

  auto holder = n.os->processes->start({PEMRA_TEST_FILE_HOLDER,
                                        {n.app.configPath, dir.file("ready"), dir.file("release")},
                                        "",
                                        true});
  ASSERT_TRUE(holder.has_value()) << holder.error();
  // The holder's own start-up, not a timing of the product.
  for (int i = 0; i < 6000 && readFile(dir.file("ready")).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(readFile(dir.file("ready")), "held");

  Config changed = savedState(2);
  changed.Token = "plain-token-in-memory";
  n.save(changed);
  std::string log = n.log();
  EXPECT_NE(log.find("保存配置失败: rename " + n.tmp() + ": "), std::string::npos) << log;
  EXPECT_EQ(n.app.cfg, changed);

  writeFile(dir.file("release"), "go");
  EXPECT_EQ((*holder)->wait(), 0);
  EXPECT_EQ(n.file(), savedBytes(savedState(1)));
  n.saveAgain();
  EXPECT_EQ(n.file(), savedBytes(changed));
  EXPECT_FALSE(fileExists(n.tmp()));
}

}  // namespace
}  // namespace pemra::test
