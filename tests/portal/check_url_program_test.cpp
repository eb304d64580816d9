// The built program's link diagnostic, run as a real process: one log line
// with the build's portal base in front of a path, and a normal end.
#include <gtest/gtest.h>

#include "build_settings.h"
#include "platform/file.h"
#include "platform/platform.h"
#include "support/env.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "util/paths.h"

namespace pemra {
namespace {

TEST(CheckUrlProgram, WritesTheLogLineAndEnds) {
  test::TempDir dir;
  auto os = platform::makeNativePlatform();
  std::string before = os->system->env("APPDATA");
  // The child inherits this process's environment, under Wine as well.
  test::setEnv("APPDATA", dir.path());
  auto child = os->processes->start(
      {test::testPath("PEMRA_PROGRAM"), {"--check-url", " /portal/x "}, "", true});
  test::setEnv("APPDATA", before);
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ((*child)->wait(), 0);
  std::string log = test::readFile(
      platform::joinPath(platform::joinPath(dir.path(), "RavoApprovalTray"), "app.log"));
  std::string line =
      std::string("check-url  /portal/x  -> true (") + build::kPortalBase + "/portal/x)\n";
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find("配置："), std::string::npos) << log;
}

}  // namespace
}  // namespace pemra
