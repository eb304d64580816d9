// The version manifest: its request, its failure table, and the comparison
// and well-formedness of version texts.
#include <gtest/gtest.h>

#include <memory>

#include "platform/https.h"
#include "portal/portal_client.h"
#include "support/portal_sim.h"
#include "update/manifest.h"
#include "util/utf.h"

namespace pemra {
namespace {

using nlohmann::json;

TEST(VersionText, Parts) {
  struct Case {
    std::string text;
    std::vector<std::int64_t> parts;
  } cases[] = {
      {"v2.0.16", {2, 0, 16}},
      {"2.1-beta", {2, 1}},
      {"2..3", {2, 0, 3}},
      {"", {0}},
      {"V2", {0}},
      {" 2.0 ", {2, 0}},
      {"vv2", {0}},
      {"10.x7", {10, 0}},
      {"1.", {1, 0}},
      {"007", {7}},
  };
  for (const auto& c : cases) EXPECT_EQ(verParts(c.text), c.parts) << "[" << c.text << "]";
}

TEST(VersionText, Newer) {
  struct Case {
    std::string a, b;
    bool newer;
  } cases[] = {
      {"2.0.16", "2.0.9", true},  {"2.0.9", "2.0.16", false}, {"10.0", "9.9", true},
      {"2.0", "2.0.0", false},    {"2.0.0", "2.0", false},    {"2.0.16", "2.0.16", false},
      {"v2.1", "2.0.16", true},   {"V2.1", "2.0.16", false},  {"2.1-beta", "2.1", false},
      {"2.1", "2.1-beta", false}, {"2.0.0.1", "2.0", true},   {"", "0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(versionNewer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

TEST(VersionText, Valid) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"2.0.16", true},
      {"02.00", true},
      {"123456.1", true},
      {"1", true},
      {"123456.123456.123456.123456.1234", true},
      {"v2.0.16", false},
      {"2..1", false},
      {"2.0.1234567", false},
      {"2.0-rc1", false},
      {"", false},
      {"123456.123456.123456.123456.12345", false},
      {".1", false},
      {"1.", false},
      {"2.0.17/x", false},
      {"１.0", false},
      {" 2.0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(validVersion(c.text), c.valid) << "[" << c.text << "]";
}

class FetchVersion : public ::testing::Test {
 protected:
  void reply(json r) { sim.script({{"routes", {{"GET /portal/api/app/version", r}}}}); }
  std::expected<UpdateManifest, std::string> fetch() { return fetchVersion(client, sim.base()); }

  test::SimNamespace sim{::testing::UnitTest::GetInstance()->current_test_info()->name()};
  std::unique_ptr<platform::Https> https = platform::makeNativeHttps();
  PortalClient client{https.get(), ProxyEnv{}};
};

TEST_F(FetchVersion, SampleManifestAndItsRequest) {
  auto m = fetch();
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->Latest, "2.0.17");
  EXPECT_FALSE(m->URL.empty());
  EXPECT_EQ(m->SHA256.size(), 64u);
  EXPECT_GT(m->Size, 0);
  auto reqs = sim.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["path"], "/portal/api/app/version?platform=tray&current=2.0.16");
  std::map<std::string, std::string> headers;
  for (auto& [k, v] : reqs[0]["headers"].items()) headers[toLowerAscii(k)] = v;
  EXPECT_EQ(headers["accept"], "application/json");
  EXPECT_EQ(headers.count("authorization"), 0u);  // works without a token
}

TEST_F(FetchVersion, AllFieldsDecodeWithoutLetterCase) {
  reply({{"json",
          {{"OK", true},
           {"Platform", "tray"},
           {"LATEST", "2.1.0"},
           {"url", "https://x/s.exe"},
           {"sha256", "AB"},
           {"size", 42},
           {"notes", "修复"},
           {"force", true},
           {"publishedAt", "2026-12-01"},
           {"extra", {1, 2}}}}});
  auto m = fetch();
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(*m, (UpdateManifest{"tray", "2.1.0", "https://x/s.exe", "AB", 42, "修复", true,
                                "2026-12-01"}));
}

TEST_F(FetchVersion, FailureTable) {
  std::string big = R"({"ok":true,"latest":"2.0.17","notes":")";
  struct Row {
    std::string what;
    json reply;
    std::string error;  // empty: succeeds
  } rows[] = {
      {"status 500 with a valid body",
       {{"status", 500}, {"json", {{"ok", true}, {"latest", "2.0.17"}}}},
       ""},
      {"an HTML page", {{"status", 502}, {"body", "<html>Bad gateway</html>"}}, "版本信息无法解析"},
      {"a byte-order mark before the JSON",
       {{"body", "\xEF\xBB\xBF{\"ok\":true,\"latest\":\"2.0.17\"}"}},
       "版本信息无法解析"},
      {"a wrong type",
       {{"json", {{"ok", true}, {"latest", "2.0.17"}, {"size", "12"}}}},
       "版本信息无法解析"},
      {"a fractional size",
       {{"json", {{"ok", true}, {"latest", "2.0.17"}, {"size", 1.5}}}},
       "版本信息无法解析"},
      {"ok false", {{"json", {{"ok", false}, {"latest", "2.0.17"}}}}, "服务没有返回版本信息"},
      {"ok missing", {{"json", {{"latest", "2.0.17"}}}}, "服务没有返回版本信息"},
      {"latest missing", {{"json", {{"ok", true}}}}, "版本信息不完整"},
      {"latest empty", {{"json", {{"ok", true}, {"latest", ""}}}}, "版本信息不完整"},
      {"exactly 65536 bytes",
       {{"body", big + std::string(65536 - big.size() - 2, 'n') + "\"}"}},
       ""},
      {"65537 bytes",
       {{"body", big + std::string(65537 - big.size() - 2, 'n') + "\"}"}},
       "版本信息无法解析"},
  };
  for (const auto& row : rows) {
    reply(row.reply);
    auto m = fetch();
    if (row.error.empty()) {
      ASSERT_TRUE(m) << row.what << ": " << m.error();
      EXPECT_EQ(m->Latest, "2.0.17") << row.what;
    } else {
      ASSERT_FALSE(m) << row.what;
      EXPECT_EQ(m.error(), row.error) << row.what;
    }
  }
}

TEST_F(FetchVersion, AFailedRequestGivesTheTransportsText) {
  client.deadline = std::chrono::milliseconds(700);
  reply({{"delay_ms", 3000}});
  auto m = fetch();
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error(), kErrTimeout);
}

}  // namespace
}  // namespace pemra
