#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "platform/file.h"
#include "support/env.h"
#include "update/download.h"
#include "update/update_fixture.h"
#include "util/scope_exit.h"

namespace pemra::test {
namespace {

namespace fs = std::filesystem;

class Download : public UpdateTest {};

TEST_F(Download, StreamsVerifiesAndRenamesInOnePass) {
  std::string bytes = installerBytes();
  std::string url = serve("a.exe", bytes);
  auto got = downloadUpdate(app, manifest("2.0.17", url, sha256Hex(bytes), 0));
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, installerPath());
  EXPECT_EQ(readFile(*got), bytes);
  EXPECT_FALSE(fileExists(*got + ".part"));
  // One pass: every byte went through the digest exactly once.
  EXPECT_EQ(t.fake.sha256->bytesHashed.load(), static_cast<long long>(bytes.size()));
  std::string log = t.log();
  EXPECT_NE(log.find("开始下载 " + url + " → " + installerPath()), std::string::npos) << log;
  EXPECT_NE(
      log.find("下载完成 " + std::to_string(bytes.size()) + " 字节，sha256=" + sha256Hex(bytes)),
      std::string::npos)
      << log;
  // The request carries no headers of the program's own.
  auto reqs = sim.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_FALSE(reqs[0]["headers"].contains("Authorization"));
}

TEST_F(Download, AddressAndVersionAreCheckedBeforeAnythingHappens) {
  std::string bytes = installerBytes();
  std::string good = serve("b.exe", bytes);
  std::string rest = good.substr(std::string("https").size());
  struct Case {
    std::string latest, url, error;
  } cases[] = {
      {"2.0.17", "", "这个版本没有下载地址"},
      {"2.0.17", "http" + rest, "下载地址不是 https，已拒绝"},
      {"2.0.17", "ftp" + rest, "下载地址不是 https，已拒绝"},
      {"2.0.17", "https:no-host", "下载地址不是 https，已拒绝"},
      {"2.0.17", "not a url", "下载地址不是 https，已拒绝"},
      {"2.0.17/x", good, "版本号格式不对：2.0.17/x"},
      {"..", good, "版本号格式不对：.."},
      {"v2.0.17", good, "版本号格式不对：v2.0.17"},
  };
  for (const auto& c : cases) {
    auto got = downloadUpdate(app, manifest(c.latest, c.url, sha256Hex(bytes), 0));
    ASSERT_FALSE(got) << c.url;
    EXPECT_EQ(got.error(), c.error) << c.latest << " " << c.url;
  }
  EXPECT_EQ(downloads(), 0);
  // Not even the update folder was made.
  EXPECT_FALSE(fs::exists(fsPath(updatesDir())));
}

TEST_F(Download, HttpsInCapitalsIsAccepted) {
  std::string bytes = installerBytes();
  std::string url = serve("c.exe", bytes);
  url.replace(0, 5, "HTTPS");
  auto got = downloadUpdate(app, manifest("2.0.17", url, sha256Hex(bytes), 0));
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(readFile(*got), bytes);
}

TEST_F(Download, ReusesAVerifiedFileOnlyWhenTheSizeIsGivenAndMatches) {
  std::string bytes = installerBytes();
  std::string url = serve("d.exe", bytes);
  fs::create_directories(fsPath(updatesDir()));
  writeFile(installerPath(), bytes);
  auto size = static_cast<std::int64_t>(bytes.size());
  struct Case {
    std::int64_t size;
    std::string sha;
    int downloads;
  } cases[] = {
      {size, sha256Hex(bytes), 0},      // reused
      {0, sha256Hex(bytes), 1},         // no size given: fetched again
      {size + 1, sha256Hex(bytes), 2},  // size differs
  };
  for (const auto& c : cases) {
    auto got = downloadUpdate(app, manifest("2.0.17", url, c.sha, c.size));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(downloads(), c.downloads) << c.size;
  }
  EXPECT_NE(t.log().find("安装包已存在，直接用：" + installerPath()), std::string::npos);

  // A file of the right size but other bytes is replaced by the real one.
  std::string other(bytes.size(), 'x');
  writeFile(installerPath(), other);
  auto got = downloadUpdate(app, manifest("2.0.17", url, sha256Hex(bytes), size));
  ASSERT_TRUE(got);
  EXPECT_EQ(downloads(), 3);
  EXPECT_EQ(readFile(installerPath()), bytes);
}

TEST_F(Download, DigestMismatchLeavesNothingBehind) {
  std::string bytes = installerBytes();
  std::string url = serve("e.exe", bytes);
  for (std::string sha : {std::string(), sha256Hex("something else")}) {
    auto got = downloadUpdate(app, manifest("2.0.17", url, sha, 0));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "安装包校验失败（文件损坏或被篡改）");
    EXPECT_FALSE(fileExists(installerPath()));
    EXPECT_FALSE(fileExists(installerPath() + ".part"));
  }
}

TEST_F(Download, UpperCaseDigestMatches) {
  std::string bytes = installerBytes();
  std::string url = serve("f.exe", bytes);
  std::string upper = sha256Hex(bytes);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto got = downloadUpdate(app, manifest("2.0.17", url, upper, 0));
  ASSERT_TRUE(got) << got.error();
}

TEST_F(Download, StatusOtherThan200IsReportedWithItsCode) {
  std::string bytes = installerBytes();
  std::string url = serve("g.exe", bytes, {{"status", 404}});
  auto got = downloadUpdate(app, manifest("2.0.17", url, sha256Hex(bytes), 0));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "服务返回 404");
  EXPECT_FALSE(fileExists(installerPath() + ".part"));
}

TEST_F(Download, BodyCutByTheDeadlineIsAnInterruption) {
  app.portalClient->deadline = std::chrono::milliseconds(600);
  std::string bytes = installerBytes();
  std::string url = serve("h.exe", bytes, {{"trickle", {{"chunk", 4096}, {"every_ms", 100}}}});
  auto got = downloadUpdate(app, manifest("2.0.17", url, sha256Hex(bytes), 0));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "下载中断");
  EXPECT_FALSE(fileExists(installerPath() + ".part"));
  EXPECT_FALSE(fileExists(installerPath()));
}

TEST_F(Download, ShortOrEmptyBodyIsAnInterruption) {
  std::string bytes = installerBytes();
  std::string shortUrl = serve("i.exe", bytes.substr(0, 1000),
                               {{"headers", {{"Content-Length", std::to_string(bytes.size())}}}});
  std::string emptyUrl = serve("j.exe", "");
  for (const auto& url : {shortUrl, emptyUrl}) {
    auto got = downloadUpdate(app, manifest("2.0.17", url, sha256Hex(bytes), 0));
    ASSERT_FALSE(got) << url;
    EXPECT_EQ(got.error(), "下载中断") << url;
    EXPECT_FALSE(fileExists(installerPath() + ".part"));
  }
}

TEST_F(Download, FollowsRedirects) {
  std::string bytes = installerBytes();
  serve("real.exe", bytes);
  route("GET /downloads/moved.exe", {{"redirect", "/downloads/real.exe"}});
  auto got = downloadUpdate(
      app, manifest("2.0.17", sim.base() + "/downloads/moved.exe", sha256Hex(bytes), 0));
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(readFile(*got), bytes);
}

TEST_F(Download, ARedirectToPlainHttpIsRefusedAndNothingIsFetchedThere) {
  std::string bytes = installerBytes();
  serve("real.exe", bytes);
  std::string plain = sim.baseAt("http", sim.httpPort()) + "/downloads/real.exe";
  route("GET /downloads/moved.exe", {{"redirect", plain}});
  auto got = downloadUpdate(
      app, manifest("2.0.17", sim.base() + "/downloads/moved.exe", sha256Hex(bytes), 0));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "跳转地址不是 https，已拒绝：" + plain);
  EXPECT_FALSE(fileExists(installerPath() + ".part"));
  EXPECT_FALSE(fileExists(installerPath()));
  auto reqs = sim.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["path"], "/downloads/moved.exe");
}

TEST_F(Download, TheLoggedAddressHasNoUserInformation) {
  std::string bytes = installerBytes();
  std::string url = serve("u.exe", bytes);
  std::string withUser = "https://user:secret@" + url.substr(std::string("https://").size());
  auto got = downloadUpdate(app, manifest("2.0.17", withUser, sha256Hex(bytes), 0));
  ASSERT_TRUE(got) << got.error();
  std::string log = t.log();
  EXPECT_NE(log.find("开始下载 " + url + " → "), std::string::npos) << log;
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
}

TEST_F(Download, FallsBackToTheTemporaryFolder) {
  // LOCALAPPDATA names a file, so the update folder cannot be created.
  writeFile(platform::joinPath(t.dir.path(), "blocker"), "x");
  t.fake.system->setEnv("LOCALAPPDATA", platform::joinPath(t.dir.path(), "blocker"));
  std::string tmp = platform::joinPath(t.dir.path(), "tmp");
  fs::create_directories(fsPath(tmp));
  // Windows reads TMP and TEMP, Linux TMPDIR; all three are put back afterwards.
  std::vector<std::pair<std::string, std::string>> saved;
  for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
    const char* v = std::getenv(name);
    saved.emplace_back(name, v ? v : "");
    setEnv(name, tmp);
  }
  ScopeExit restore([&] {
    for (const auto& [name, value] : saved) setEnv(name, value);
  });
  std::string bytes = installerBytes();
  std::string url = serve("k.exe", bytes);
  auto got = downloadUpdate(app, manifest("2.0.17", url, sha256Hex(bytes), 0));
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(fs::canonical(fsPath(*got)).parent_path(), fs::canonical(fsPath(tmp)));
}

}  // namespace
}  // namespace pemra::test
