// Files by UTF-8 path: a folder with a Chinese name opens in both builds
// (a narrow path would be read in the ANSI code page on Windows), what is
// written is read back byte for byte, and a failed open or close is told.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/file.h"
#include "support/temp_dir.h"
#include "util/paths.h"

namespace pemra::test {
namespace {

TEST(PlatformFile, WritesAndReadsByUtf8Path) {
  TempDir tmp;
  const std::string folder = joinPath(tmp.path(), "审批提醒 设置");
  std::filesystem::create_directories(fsPath(folder));
  const std::string bytes = std::string("{\"token\":\"令牌\"}\r\n") + '\0' + "x";
  for (const char* name : {"config.json", "设置.json", "日志 app.log"}) {
    SCOPED_TRACE(name);
    const std::string path = joinPath(folder, name);
    platform::File out = platform::openFile(path, "wb");
    ASSERT_TRUE(out);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out.get()), bytes.size());
    EXPECT_TRUE(platform::closeFile(out));
    EXPECT_TRUE(std::filesystem::exists(fsPath(path)));
    EXPECT_EQ(readFile(path), bytes);
    platform::File in = platform::openFile(path, "rb");
    ASSERT_TRUE(in);
    std::string back(64, '\0');
    back.resize(std::fread(back.data(), 1, back.size(), in.get()));
    EXPECT_EQ(back, bytes);
  }
}

TEST(PlatformFile, AFailedOpenOrCloseIsTold) {
  TempDir tmp;
  errno = 0;
  platform::File missing = platform::openFile(joinPath(tmp.path(), "没有/config.json"), "rb");
  EXPECT_FALSE(missing);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(platform::closeFile(missing));
}

}  // namespace
}  // namespace pemra::test
