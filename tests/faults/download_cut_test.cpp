// The installer download cut at seeded random offsets, each cut served by the
// portal simulator in two ways: the connection drops before the announced
// length (an interruption), or the reply claims to be whole at the cut (only
// the digest can tell). Neither may leave a file under the installer's name
// that fails its digest, nor a partial file; the next full download succeeds.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>

#include "update/download.h"
#include "update/update_fixture.h"

namespace pemra::test {
namespace {

namespace fs = std::filesystem;

class DownloadCut : public UpdateTest {
 protected:
  // Nothing, or a file that passes the digest, under the installer's name;
  // never a partial file.
  void expectNothingUnverified(const std::string& sha, const std::string& what) {
    if (fileExists(installerPath())) {
      EXPECT_TRUE(fileSHAOK(*app.os.sha256, installerPath(), sha)) << what;
    }
    EXPECT_FALSE(fileExists(installerPath() + ".part")) << what;
    for (const auto& e : fs::directory_iterator(fsPath(updatesDir())))
      EXPECT_EQ(e.path(), fsPath(installerPath())) << what;
  }
};

TEST_F(DownloadCut, CutsNeverLeaveAnUnverifiedInstaller) {
  std::string bytes = installerBytes();
  std::string sha = sha256Hex(bytes);
  std::string url = sim.base() + "/downloads/cut.exe";
  std::mt19937 rng(1729);
  std::uniform_int_distribution<std::size_t> offsetOf(0, bytes.size() - 1);
  struct Cut {
    std::string how;
    nlohmann::json headers;  // added to the reply of the first offset bytes
    nlohmann::json extra;
  };
  const Cut cuts[] = {
      {"dropped", {{"Content-Length", std::to_string(bytes.size())}}, nlohmann::json::object()},
      {"dropped while trickling",
       {{"Content-Length", std::to_string(bytes.size())}},
       {{"trickle", {{"chunk", 16384}, {"every_ms", 1}}}}},
      {"short but whole-looking", nlohmann::json::object(), nlohmann::json::object()},
  };

  std::map<std::string, int> errors;
  for (int round = 0; round < 8; ++round) {
    std::size_t offset = offsetOf(rng);
    for (const Cut& cut : cuts) {
      std::string what = cut.how + " at " + std::to_string(offset);
      nlohmann::json reply = cut.extra;
      reply["body_b64"] = base64Encode(bytes.substr(0, offset));
      if (!cut.headers.empty()) reply["headers"] = cut.headers;
      route("GET /downloads/cut.exe", reply);
      // Half the rounds start with a verified installer already in place, which a
      // failed download must leave as it is. Size 0 forces the download.
      auto got = downloadUpdate(app, manifest("2.0.17", url, sha, 0));
      EXPECT_FALSE(got) << what;
      if (!got) ++errors[got.error()];
      expectNothingUnverified(sha, what);
    }
    if (round % 2 == 1) {
      // Start the next round clean.
      fs::remove(fsPath(installerPath()));
    } else {
      route("GET /downloads/cut.exe", {{"body_b64", base64Encode(bytes)}});
      auto whole = downloadUpdate(app, manifest("2.0.17", url, sha, 0));
      ASSERT_TRUE(whole) << whole.error();
      EXPECT_EQ(readFile(installerPath()), bytes);
    }
  }
  int failed = 0;
  for (const auto& [text, count] : errors) {
    std::printf("download cut: %d x %s\n", count, text.c_str());
    failed += count;
  }
  EXPECT_EQ(failed, 8 * 3);

  route("GET /downloads/cut.exe", {{"body_b64", base64Encode(bytes)}});
  fs::remove(fsPath(installerPath()));
  auto got = downloadUpdate(app, manifest("2.0.17", url, sha, 0));
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(readFile(*got), bytes);
  expectNothingUnverified(sha, "the full download");
}

}  // namespace
}  // namespace pemra::test
