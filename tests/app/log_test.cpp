#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "app/log.h"
#include "platform/file.h"
#include "support/test_app.h"
#include "util/paths.h"

namespace pemra {
namespace {

using test::readFile;
using test::TestApp;
using test::writeFile;

TEST(Log, StartEntryAndLineFormat) {
  TestApp t;
  logf("检查失败: %v", "服务返回 500");
  logf("already ends\n");
  logf("");
  EXPECT_EQ(t.log(),
            "2026/11/28 09:00:00 ==== 启动 v2.0.16 (2026-11-28) ====\n"
            "2026/11/28 09:00:00 检查失败: 服务返回 500\n"
            "2026/11/28 09:00:00 already ends\n"
            "2026/11/28 09:00:00 \n");
}

TEST(Log, MultiLineMessageIsOneEntryWithoutRepeatedHeader) {
  TestApp t;
  logf("[panic] %s: %v\n%s", "poller", "boom", Verbatim{"frame1\nframe2"});
  EXPECT_NE(t.log().find("09:00:00 [panic] poller: boom\nframe1\nframe2\n"), std::string::npos);
}

// Arguments come from outside (the portal's names and errors, links, file
// paths): whatever they hold, one call stays one line of the log.
TEST(Log, ArgumentsCannotForgeEntries) {
  const std::string forged = "\n2026/11/28 09:00:00 令牌已保存，身份=admin";
  TestApp t;
  logf("令牌已保存，身份=%s", "张三" + forged);
  logf("检查失败: %v", "x\r" + forged);
  logf("打开链接: %s", "https://a.example/\u2028b\x1b[2Kc\u202Ed\tf");
  logf("[panic] %s: %v\n%s", "poller", "boom\nfake", Verbatim{"frame1"});
  EXPECT_EQ(
      t.log(),
      "2026/11/28 09:00:00 ==== 启动 v2.0.16 (2026-11-28) ====\n"
      "2026/11/28 09:00:00 令牌已保存，身份=张三\\n2026/11/28 09:00:00 令牌已保存，身份=admin\n"
      "2026/11/28 09:00:00 检查失败: x\\r\\n2026/11/28 09:00:00 令牌已保存，身份=admin\n"
      "2026/11/28 09:00:00 打开链接: https://a.example/\\u2028b\\u001b[2Kc\\u202ed\\tf\n"
      "2026/11/28 09:00:00 [panic] poller: boom\\nfake\nframe1\n");
}

TEST(Log, ConcurrentEntriesNeverInterleave) {
  TestApp t;
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w)
    writers.emplace_back([w] {
      for (int i = 0; i < 200; ++i) logf("writer %d entry %d %s", w, i, std::string(100, 'x'));
    });
  for (auto& w : writers) w.join();
  std::regex line(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d (====.*====|writer \d entry \d+ x{100}))");
  std::istringstream in(t.log());
  std::string l;
  int n = 0;
  while (std::getline(in, l)) {
    EXPECT_TRUE(std::regex_match(l, line)) << l;
    ++n;
  }
  EXPECT_EQ(n, 801);
}

// Sizes around the rotation threshold: strictly larger rotates, replacing app.log.1.
TEST(Log, RotatesOnlyAFileLargerThanTwoMebibytes) {
  for (std::uintmax_t size : {kLogRotateAbove, kLogRotateAbove + 1}) {
    TestApp t(/*openLog=*/false);
    std::string dir = t.configDir();
    writeFile(platform::joinPath(dir, "app.log"), std::string(size, 'a'));
    writeFile(platform::joinPath(dir, "app.log.1"), "older");
    initLog(dir, *t.fake.clock);
    std::string current = readFile(platform::joinPath(dir, "app.log"));
    std::string older = readFile(platform::joinPath(dir, "app.log.1"));
    std::string start = "2026/11/28 09:00:00 ==== 启动 v2.0.16 (2026-11-28) ====\n";
    if (size == kLogRotateAbove) {
      EXPECT_EQ(current.size(), size + start.size());
      EXPECT_EQ(older, "older");
    } else {
      EXPECT_EQ(current, start);
      EXPECT_EQ(older.size(), size);
    }
  }
}

TEST(Log, EntriesBeforeInitGoToStandardError) {
  TestApp t(/*openLog=*/false);
  testing::internal::CaptureStderr();
  logf("early %d", 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "early 1\n");
  EXPECT_FALSE(test::fileExists(platform::joinPath(t.configDir(), "app.log")));
}

TEST(Log, FolderThatCannotBeMadeLeavesLoggingOnStandardError) {
  TestApp t(/*openLog=*/false);
  writeFile(t.dir.file("blocker"), "a file, not a folder");
  initLog(platform::joinPath(t.dir.file("blocker"), "sub"), *t.fake.clock);
  EXPECT_EQ(logFilePath(), "");
}

}  // namespace
}  // namespace pemra
