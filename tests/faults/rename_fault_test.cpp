// A save whose final rename fails (config.json is a folder with files in it):
// the failure is logged, the folder is left alone, memory keeps the change,
// and once the way is clear the next save writes the whole current state.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "faults/native_app.h"
#include "helpers/saved_states.h"

namespace pemra::test {
namespace {

namespace fs = std::filesystem;

TEST(SaveFaults, FailedRenameIsLoggedAndTheNextSaveWritesTheWholeState) {
  TempDir dir;
  std::string folder = dir.file("cfg");
  NativeApp n(folder, dir.file("log"));
  fs::create_directories(fsPath(joinPath(folder, "config.json")));
  writeFile(joinPath(joinPath(folder, "config.json"), "inside"), "x");

  Config changed = savedState(7);
  changed.Token = "plain-token-in-memory";
  n.save(changed);
  std::string log = n.log();
  EXPECT_NE(log.find("保存配置失败: rename " + n.tmp() + ": "), std::string::npos) << log;
  std::printf("logged: %s\n", lineWith(log, "保存配置失败").c_str());
  EXPECT_EQ(readFile(joinPath(joinPath(folder, "config.json"), "inside")), "x");
  EXPECT_EQ(n.app.cfg, changed);
  // What was written stays in the one temporary file until the next save.
  EXPECT_EQ(readFile(n.tmp()), savedBytes(changed));

  fs::remove_all(fsPath(joinPath(folder, "config.json")));
  n.saveAgain();
  EXPECT_EQ(n.file(), savedBytes(changed));
  EXPECT_FALSE(fileExists(n.tmp()));
}

}  // namespace
}  // namespace pemra::test
