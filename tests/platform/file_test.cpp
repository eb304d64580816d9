// Files by UTF-8 path: a folder with a Chinese name opens in both builds
// (a narrow path would be read in the ANSI code page on Windows), what is
// written is read back byte for byte, and a failed open or close is told.
// The folder and file operations answer as the standard library's would for
// the same paths, which the Linux cases and the tests compare them with.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file.h"
#include "support/env.h"
#include "support/temp_dir.h"
#include "util/paths.h"

namespace pemra::test {
namespace {

TEST(PlatformFile, WritesAndReadsByUtf8Path) {
  TempDir tmp;
  const std::string folder = platform::joinPath(tmp.path(), "审批提醒 设置");
  std::filesystem::create_directories(fsPath(folder));
  const std::string bytes = std::string("{\"token\":\"令牌\"}\r\n") + '\0' + "x";
  for (const char* name : {"config.json", "设置.json", "日志 app.log"}) {
    SCOPED_TRACE(name);
    const std::string path = platform::joinPath(folder, name);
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
  platform::File missing =
      platform::openFile(platform::joinPath(tmp.path(), "没有/config.json"), "rb");
  EXPECT_FALSE(missing);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(platform::closeFile(missing));
}

TEST(PlatformFile, FoldersAndFilesByUtf8Path) {
  TempDir tmp;
  const std::string top = platform::joinPath(tmp.path(), "审批 提醒");
  const std::string deep = platform::joinPath(platform::joinPath(top, "更新"), "updates");
  EXPECT_EQ(platform::fileKind(deep), platform::FileKind::missing);
  ASSERT_TRUE(platform::makeFolders(deep));
  EXPECT_TRUE(platform::makeFolders(deep)) << "an existing folder is fine";
  EXPECT_TRUE(std::filesystem::is_directory(fsPath(deep)));
  EXPECT_EQ(platform::fileKind(deep), platform::FileKind::folder);
  if (!windowsBuild()) {
    auto perms = std::filesystem::status(fsPath(deep)).permissions();
    EXPECT_EQ(perms, std::filesystem::perms(0755)) << "whatever the umask";
  }

  const std::string file = platform::joinPath(deep, "安装包.exe");
  writeFile(file, std::string(1234, 'x'));
  EXPECT_EQ(platform::fileKind(file), platform::FileKind::file);
  EXPECT_EQ(platform::fileSize(file), 1234u);
  EXPECT_EQ(platform::fileSize(deep), std::nullopt) << "a folder has no file size";
  EXPECT_EQ(platform::fileSize(file + ".none"), std::nullopt);
  EXPECT_FALSE(platform::makeFolders(platform::joinPath(file, "inside"))) << "a file in the way";
  EXPECT_EQ(platform::fileKind(platform::joinPath(file, "inside")), platform::FileKind::missing);

  // A rename replaces a file of the new name, and refuses a folder in the way.
  const std::string other = platform::joinPath(deep, "旧.exe");
  writeFile(other, "old");
  ASSERT_TRUE(platform::renameFile(file, other));
  EXPECT_EQ(readFile(other), std::string(1234, 'x'));
  EXPECT_EQ(platform::fileKind(file), platform::FileKind::missing);
  EXPECT_FALSE(platform::renameFile(other, top));
  EXPECT_EQ(platform::fileKind(other), platform::FileKind::file);

  EXPECT_TRUE(platform::removeFile(other));
  EXPECT_FALSE(platform::removeFile(other)) << "nothing left to remove";
  EXPECT_FALSE(platform::removeFile(deep)) << "a folder is not a file";
  EXPECT_EQ(platform::fileKind(deep), platform::FileKind::folder);
}

TEST(PlatformFile, PathsAreJoinedAndSplitAsTheSystemWrites) {
  TempDir tmp;
  const std::string folder = platform::joinPath(tmp.path(), "设置");
  EXPECT_EQ(fsPath(folder), fsPath(tmp.path()) / fsPath("设置"));
  EXPECT_EQ(platform::parentPath(platform::joinPath(folder, "config.json")), folder);
  EXPECT_EQ(platform::parentPath("pemra.exe"), "");
  EXPECT_EQ(platform::joinPath("", "app.log"), "app.log");
  struct Case {
    const char* path;
    const char* parent;
  };
  const std::vector<Case> cases =
      windowsBuild()
          ? std::vector<Case>{{"C:\\pemra.exe", "C:\\"},
                              {"C:\\Program Files\\Pemra\\pemra.exe", "C:\\Program Files\\Pemra"},
                              {"C:\\Pemra\\", "C:\\"},
                              {"C:/Users/张/app.log", "C:/Users/张"}}
          : std::vector<Case>{{"/pemra", "/"},
                              {"/opt/pemra/bin/pemra", "/opt/pemra/bin"},
                              {"/opt/pemra/", "/opt"},
                              {"a//b", "a"}};
  for (const Case& c : cases) EXPECT_EQ(platform::parentPath(c.path), c.parent) << c.path;

  std::string cwd = pathText(std::filesystem::current_path());
  EXPECT_EQ(fsPath(platform::absolutePath("app.log")), fsPath(cwd) / "app.log");
  EXPECT_EQ(platform::absolutePath(folder), folder);
  EXPECT_EQ(platform::fileKind(platform::tempFolder()), platform::FileKind::folder);
}

}  // namespace
}  // namespace pemra::test
