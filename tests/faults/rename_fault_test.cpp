// Renames that fail because a folder with files in it stands where the file
// should go. A save logs it, leaves the folder alone, keeps the change in
// memory, and once the way is clear the next save writes the whole current
// state. The log's rotation gives up and keeps appending to the large file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "faults/native_app.h"
#include "helpers/saved_states.h"
#include "platform/file.h"

namespace pemra::test {
namespace {

namespace fs = std::filesystem;

TEST(SaveFaults, FailedRenameIsLoggedAndTheNextSaveWritesTheWholeState) {
  TempDir dir;
  std::string folder = dir.file("cfg");
  NativeApp n(folder, dir.file("log"));
  fs::create_directories(fsPath(platform::joinPath(folder, "config.json")));
  writeFile(platform::joinPath(platform::joinPath(folder, "config.json"), "inside"), "x");

  Config changed = savedState(7);
  changed.Token = "plain-token-in-memory";
  n.save(changed);
  std::string log = n.log();
  EXPECT_NE(log.find("保存配置失败: rename " + n.tmp() + ": "), std::string::npos) << log;
  std::printf("logged: %s\n", lineWith(log, "保存配置失败").c_str());
  EXPECT_EQ(readFile(platform::joinPath(platform::joinPath(folder, "config.json"), "inside")), "x");
  EXPECT_EQ(n.app.cfg, changed);
  // What was written stays in the one temporary file until the next save.
  EXPECT_EQ(readFile(n.tmp()), savedBytes(changed));

  fs::remove_all(fsPath(platform::joinPath(folder, "config.json")));
  n.saveAgain();
  EXPECT_EQ(n.file(), savedBytes(changed));
  EXPECT_FALSE(fileExists(n.tmp()));
}

TEST(LogFaults, FailedRotationKeepsAppendingToTheLargeFile) {
  TempDir dir;
  std::string logs = dir.file("log");
  fs::create_directories(fsPath(platform::joinPath(logs, "app.log.1")));
  writeFile(platform::joinPath(platform::joinPath(logs, "app.log.1"), "inside"), "x");
  std::string large(kLogRotateAbove + 1, 'a');
  writeFile(platform::joinPath(logs, "app.log"), large);
  {
    NativeApp n(dir.file("cfg"), logs);
    logf("轮转失败之后");
    std::string text = n.log();
    ASSERT_GT(text.size(), large.size());
    EXPECT_EQ(text.compare(0, large.size(), large), 0);
    std::string added = text.substr(large.size());
    EXPECT_NE(added.find(" ==== 启动 v"), std::string::npos) << added;
    EXPECT_TRUE(added.ends_with(" 轮转失败之后\n")) << added;
  }
  EXPECT_EQ(readFile(platform::joinPath(platform::joinPath(logs, "app.log.1"), "inside")), "x");
}

}  // namespace
}  // namespace pemra::test
