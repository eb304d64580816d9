// Windows: another process holds config.json (or app.log) open without
// sharing it. A save cannot replace the file: the failure is logged, the old
// file stays, memory keeps the change, and the next save after the holder lets
// go writes it all. The log cannot be opened, so its entries go to standard
// error and the file is left as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "faults/native_app.h"
#include "helpers/saved_states.h"
#include "platform/file.h"

namespace pemra::test {
namespace {

namespace fs = std::filesystem;

using Holder = std::unique_ptr<platform::Process>;

// Starts file_holder on path and waits until it holds the file.
Holder holdOpen(platform::Processes& processes, const std::string& path, const TempDir& dir) {
  auto holder = processes.start(
      {PEMRA_TEST_FILE_HOLDER, {path, dir.file("ready"), dir.file("release")}, "", true});
  EXPECT_TRUE(holder.has_value()) << holder.error();
  if (!holder) return nullptr;
  // The holder's own start-up, not a timing of the product.
  for (int i = 0; i < 6000 && readFile(dir.file("ready")).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(readFile(dir.file("ready")), "held");
  return std::move(*holder);
}

TEST(SaveFaults, FileHeldOpenByAnotherProcessIsLoggedAndSavedLater) {
  TempDir dir;
  NativeApp n(dir.file("cfg"), dir.file("log"));
  n.save(savedState(1));
  ASSERT_EQ(n.file(), savedBytes(savedState(1)));
  Holder holder = holdOpen(*n.os->processes, n.app.configPath, dir);
  ASSERT_TRUE(holder);

  Config changed = savedState(2);
  changed.Token = "plain-token-in-memory";
  n.save(changed);
  std::string log = n.log();
  EXPECT_NE(log.find("保存配置失败: rename " + n.tmp() + ": "), std::string::npos) << log;
  std::printf("logged: %s\n", lineWith(log, "保存配置失败").c_str());
  EXPECT_EQ(n.app.cfg, changed);

  writeFile(dir.file("release"), "go");
  EXPECT_EQ(holder->wait(), 0);
  EXPECT_EQ(n.file(), savedBytes(savedState(1)));
  n.saveAgain();
  EXPECT_EQ(n.file(), savedBytes(changed));
  EXPECT_FALSE(fileExists(n.tmp()));
}

TEST(LogFaults, LogHeldOpenByAnotherProcessSendsEntriesToStandardError) {
  TempDir dir;
  std::string logs = dir.file("log");
  fs::create_directories(fsPath(logs));
  std::string appLog = platform::joinPath(logs, "app.log");
  writeFile(appLog, "earlier entry\n");
  auto os = platform::makeNativePlatform();
  Holder holder = holdOpen(*os->processes, appLog, dir);
  ASSERT_TRUE(holder);
  {
    testing::internal::CaptureStderr();
    NativeApp n(dir.file("cfg"), logs);
    logf("没有日志文件时的条目");
    std::string caught = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(logFilePath().empty());
    EXPECT_NE(caught.find("==== 启动 v"), std::string::npos) << caught;
    EXPECT_NE(caught.find(" 没有日志文件时的条目\n"), std::string::npos) << caught;
  }
  writeFile(dir.file("release"), "go");
  EXPECT_EQ(holder->wait(), 0);
  EXPECT_EQ(readFile(appLog), "earlier entry\n");
}

}  // namespace
}  // namespace pemra::test
