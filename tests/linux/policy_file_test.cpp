// The machine's policy file, read from a path of the test's own.
#include <gtest/gtest.h>

#include "config/policy.h"
#include "platform/file.h"
#include "platform/linux/linux_parts.h"
#include "support/temp_dir.h"
#include "util/paths.h"

namespace pemra::test {
namespace {

TEST(LinuxPolicyFile, NumbersTextsAndSwitchesBecomePoliciesAndFaultsAreReported) {
  TempDir dir;
  const std::string path = platform::joinPath(dir.path(), "policy.json");
  EXPECT_TRUE(linux_backend::makeFilePolicy(path)->read().empty());  // no file: no policy

  writeFile(path, R"({"PopupRule": "never", "ShowBadge": false, "PollIntervalFixed": 300,
                      "ShowNews": [1], "Unknown": null})");
  auto scopes = linux_backend::makeFilePolicy(path)->read();
  ASSERT_EQ(scopes.size(), 1u);
  EXPECT_EQ(scopes[0].where, path);
  ASSERT_EQ(scopes[0].faults.size(), 1u);  // the list
  PolicyRead r = readPolicy(scopes);
  EXPECT_EQ(r.policy.popupOn, "never");
  EXPECT_EQ(r.policy.badgeOn, false);
  EXPECT_EQ(r.policy.intervalFixedSec, 300);
  EXPECT_FALSE(r.policy.showNews);

  writeFile(path, "{not json");
  scopes = linux_backend::makeFilePolicy(path)->read();
  ASSERT_EQ(scopes.size(), 1u);
  EXPECT_TRUE(scopes[0].values.empty());
  EXPECT_EQ(scopes[0].faults, std::vector<std::string>{"不是 JSON 对象"});
}

}  // namespace
}  // namespace pemra::test
