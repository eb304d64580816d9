// saveConfig and the log on a read-only folder and on a full disk, each made
// real with a small tmpfs in a mount namespace of the test's own. Every fault
// is logged, memory keeps the change, and the first save after the fault is
// cleared writes the whole current state.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "faults/isolated.h"
#include "faults/native_app.h"
#include "helpers/saved_states.h"
#include "platform/file.h"

namespace pemra::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(fsPath(folder)))
    names.push_back(pathText(e.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

struct Fault {
  std::string name;
  std::function<bool(const std::string&folder)> inject, clear;
  std::string error;  // what follows "open|write <tmp>: "
  std::string step;
};

const Fault kFaults[] = {
    {"read-only folder", [](const std::string& f) { return remount(f, true); },
     [](const std::string& f) { return remount(f, false); }, "Read-only file system", "open"},
    {"full disk", [](const std::string& f) { return fillUp(platform::joinPath(f, "filler")); },
     [](const std::string& f) { return fs::remove(fsPath(platform::joinPath(f, "filler"))); },
     "No space left on device", "write"},
};

TEST(SaveFaults, EachFaultIsLoggedAndTheNextSaveWritesTheWholeState) {
  TempDir dir;
  auto run = runIsolated([&] {
    for (const Fault& fault : kFaults) {
      SCOPED_TRACE(fault.name);
      std::string folder = dir.file("cfg-" + std::to_string(&fault - kFaults));
      std::string logs = dir.file("log-" + std::to_string(&fault - kFaults));
      fs::create_directories(fsPath(folder));
      ASSERT_TRUE(mountTmpfs(folder, 64));
      NativeApp n(folder, logs);
      n.save(savedState(1));
      ASSERT_EQ(n.file(), savedBytes(savedState(1)));

      ASSERT_TRUE(fault.inject(folder));
      Config changed = savedState(2);
      changed.Token = "plain-token-in-memory";
      n.save(changed);
      EXPECT_NE(n.log().find("保存配置失败: " + fault.step + " " + n.tmp() + ": " + fault.error),
                std::string::npos)
          << n.log();
      std::printf("%s logged: %s\n", fault.name.c_str(), lineWith(n.log(), "保存配置失败").c_str());
      EXPECT_EQ(n.file(), savedBytes(savedState(1)));
      EXPECT_EQ(n.app.cfg, changed);

      ASSERT_TRUE(fault.clear(folder));
      n.saveAgain();
      EXPECT_EQ(n.file(), savedBytes(changed));
      EXPECT_EQ(namesIn(folder), std::vector<std::string>{"config.json"});
      EXPECT_EQ(n.log().find("保存配置失败", n.log().find(fault.error)), std::string::npos)
          << "the save after the fault failed too";
    }
  });
  if (!run.unavailable.empty()) GTEST_SKIP() << run.unavailable;
  EXPECT_TRUE(run.passed()) << "status " << run.status;
}

// The log on a read-only folder: nothing is created there, and every entry
// (the start entry first) goes to standard error instead.
TEST(LogFaults, ReadOnlyFolderSendsEntriesToStandardError) {
  TempDir dir;
  auto run = runIsolated([&] {
    std::string logs = dir.file("log");
    fs::create_directories(fsPath(logs));
    ASSERT_TRUE(mountTmpfs(logs, 64));
    ASSERT_TRUE(remount(logs, true));
    std::string caught = dir.file("stderr.txt");
    ASSERT_NE(std::freopen(caught.c_str(), "wb", stderr), nullptr);
    {
      NativeApp n(dir.file("cfg"), logs);
      logf("只读目录里的条目 %d", 1);
      EXPECT_TRUE(logFilePath().empty());
    }
    std::fflush(stderr);
    EXPECT_TRUE(namesIn(logs).empty());
    std::string text = readFile(caught);
    EXPECT_NE(text.find("==== 启动 v"), std::string::npos) << text;
    EXPECT_NE(text.find("只读目录里的条目 1\n"), std::string::npos) << text;
  });
  if (!run.unavailable.empty()) GTEST_SKIP() << run.unavailable;
  EXPECT_TRUE(run.passed()) << "status " << run.status;
}

// The log on a full disk: entries that do not fit are lost without a word,
// and once there is room again the next entries reach the file.
TEST(LogFaults, FullDiskLosesOnlyTheEntriesThatDidNotFit) {
  TempDir dir;
  auto run = runIsolated([&] {
    std::string logs = dir.file("log");
    fs::create_directories(fsPath(logs));
    ASSERT_TRUE(mountTmpfs(logs, 64));
    NativeApp n(dir.file("cfg"), logs);
    logf("磁盘满之前");
    ASSERT_TRUE(fillUp(platform::joinPath(logs, "filler")));
    // Larger than what is left of the file's last page.
    logf("磁盘满了 %s", std::string(8192, 'x'));
    ASSERT_TRUE(fs::remove(fsPath(platform::joinPath(logs, "filler"))));
    logf("又有空间了");
    std::string text = n.log();
    EXPECT_NE(text.find("磁盘满之前\n"), std::string::npos) << text;
    EXPECT_NE(text.find("又有空间了\n"), std::string::npos) << text.size();
  });
  if (!run.unavailable.empty()) GTEST_SKIP() << run.unavailable;
  EXPECT_TRUE(run.passed()) << "status " << run.status;
}

}  // namespace
}  // namespace pemra::test
