// The native single-instance lock between two real processes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/platform.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "util/paths.h"

namespace pemra {
namespace {

using test::TempDir;

std::string lockHolderPath() { return test::testPath("PEMRA_LOCK_HOLDER"); }

TEST(InstanceLockProcesses, SecondProcessSeesTheFirstUntilItEnds) {
  TempDir dir;
  auto os = platform::makeNativePlatform();
  std::string name = "Global\\PemraTestLock-" + std::to_string(std::rand()) +
                     std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  auto holder = os->processes->start(
      {lockHolderPath(), {name, dir.file("ready"), dir.file("release")}, "", true});
  ASSERT_TRUE(holder.has_value()) << holder.error();
  for (int i = 0; i < 6000 && test::readFile(dir.file("ready")).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(test::readFile(dir.file("ready")), "held");

  EXPECT_EQ(os->instanceLock->tryCreate(name), platform::LockTry::AlreadyExists);

  test::writeFile(dir.file("release"), "go");
  (*holder)->wait();
  // The system let go of the name when the holder ended.
  EXPECT_EQ(os->instanceLock->tryCreate(name), platform::LockTry::Created);
  os->instanceLock->release();
}

}  // namespace
}  // namespace pemra
