// The client over real HTTPS to the portal simulator: redirect chains and
// their Authorization rule, the refused certificate, streaming.
#include <gtest/gtest.h>

#include "platform/file.h"
#include "portal/portal_fixture.h"
#include "support/env.h"
#include "support/temp_dir.h"
#include "util/paths.h"

namespace pemra {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class ClientHttps : public test::PortalTest {
 protected:
  HttpHeaders auth{{"Authorization", "Bearer tok-1"}};
  std::string url(const std::string& path) const { return base + path; }
};

TEST_F(ClientHttps, FollowsTenRedirectsAndRefusesTheEleventh) {
  for (int hops : {10, 11}) {
    test::SimNamespace ns(test::currentTestName() + std::to_string(hops));
    json chain = json::array();
    for (int i = 0; i < hops; ++i) chain.push_back({{"redirect", "/hop"}});
    chain.push_back({{"json", {{"ok", true}}}});
    ns.script({{"routes", {{"GET /hop", chain}}}});
    auto r = client.get(ns.base() + "/hop", {}, 1000);
    if (hops == 10) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->body, "{\"ok\":true}");
      EXPECT_EQ(ns.requests().size(), 11u);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), kErrTooManyRedirects);
    }
  }
}

TEST_F(ClientHttps, AuthorizationGoesOnToTheSameHost) {
  route("GET /start", {{"redirect", "/next"}, {"redirect_status", 301}});
  route("GET /next", {{"json", {{"ok", true}}}});
  auto r = client.get(url("/start"), auth, 1000);
  ASSERT_TRUE(r) << r.error();
  auto next = requestsTo("/next");
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(headerOf(next[0], "Authorization"), "Bearer tok-1");
}

TEST_F(ClientHttps, AuthorizationStaysBehindForAnotherHost) {
  // 127.0.0.1 is another host than localhost, on the same simulator.
  std::string other =
      "https://127.0.0.1:" + std::to_string(sim.port()) + "/" + sim.name() + "/next";
  route("GET /start", {{"redirect", other}});
  route("GET /next", {{"json", {{"ok", true}}}});
  auto r = client.get(url("/start"), auth, 1000);
  if (!r && test::windowsBuild() && r.error().starts_with(kErrTls))
    GTEST_SKIP() << "this WinHTTP refuses certificates for IP addresses: " << r.error();
  ASSERT_TRUE(r) << r.error();
  auto next = requestsTo("/next");
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(headerOf(next[0], "Authorization"), "<none>");
  EXPECT_EQ(headerOf(requestsTo("/start").at(0), "Authorization"), "Bearer tok-1");
}

TEST_F(ClientHttps, AuthorizationGoesOnToAnotherHttpsPortOfTheSameHost) {
  route("GET /start", {{"redirect", sim.baseAt("https", sim.secondPort()) + "/next"}});
  route("GET /next", {{"json", {{"ok", true}}}});
  auto r = client.get(url("/start"), auth, 1000);
  ASSERT_TRUE(r) << r.error();
  auto next = requestsTo("/next");
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0]["scheme"], "https");
  EXPECT_EQ(headerOf(next[0], "Authorization"), "Bearer tok-1");
}

// Nothing goes out over plain http once a redirect points there: the plain
// listener of the simulator records no request, so no token crossed the wire.
TEST_F(ClientHttps, ARedirectToPlainHttpIsRefusedAndNothingReachesIt) {
  const std::string plain = sim.baseAt("http", sim.httpPort());
  struct Case {
    std::string first, location;
  } cases[] = {
      {url("/start"), plain + "/next"},                           // another port, over http
      {url("/start"), sim.baseAt("http", sim.port()) + "/next"},  // the same port, over http
      {url("/start"), sim.baseAt("http", sim.secondPort()) + "/next"},
      {plain + "/start", "/next"},  // already plain: the redirect is refused even so
  };
  route("GET /next", {{"json", {{"ok", true}}}});
  route("POST /next", {{"json", {{"ok", true}}}});
  for (const auto& c : cases) {
    route("GET /start", {{"redirect", c.location}});
    route("POST /start", {{"redirect", c.location}, {"redirect_status", 307}});
    std::string shown = c.location.starts_with("/") ? plain + c.location : c.location;
    for (std::string method : {"GET", "POST", "download"}) {
      std::string error;
      if (method == "GET") {
        auto r = client.get(c.first, auth, 1000);
        error = r ? "followed" : r.error();
      } else if (method == "POST") {
        auto r = client.post(c.first, auth, "{\"ids\":[1]}", 1000);
        error = r ? "followed" : r.error();
      } else {
        auto r = client.download(c.first, auth, nullptr, [](std::string_view) { return true; });
        error = r ? "followed" : r.error();
      }
      EXPECT_EQ(error, std::string(kErrRedirectNotHTTPS) + shown) << method << " " << c.first;
    }
  }
  EXPECT_TRUE(requestsTo("/next").empty());
  for (const auto& r : sim.requests())
    if (r["scheme"] == "http") EXPECT_EQ(r["path"], "/start");
}

TEST_F(ClientHttps, ARedirectToAnotherSchemeFails) {
  route("GET /start", {{"redirect", "ftp://localhost/file"}});
  auto r = client.get(url("/start"), auth, 1000);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), std::string(kErrBadRedirect) + "ftp://localhost/file");
}

TEST_F(ClientHttps, ACertificateFromAnUntrustedAuthorityIsRefused) {
  std::string port =
      test::readFile(platform::joinPath(test::SimNamespace::dir(), "untrusted_port"));
  ASSERT_FALSE(port.empty());
  auto r = client.get("https://localhost:" + port + "/" + sim.name() + "/portal/api/app/ping", auth,
                      1000);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with(kErrTls)) << r.error();
  EXPECT_TRUE(sim.requests().empty());
}

// The HTTPS stack's view of the portal's certificate: the simulator's test
// authority as issuer, its server name, and an end of validity that lies
// ahead by at most the server certificate's 397 days (the simulator renews
// it a week before its end).
TEST_F(ClientHttps, TheCertificateTheServerShowedIsKeptByHost) {
  route("GET /ping", {{"json", {{"ok", true}}}});
  EXPECT_FALSE(client.certificateSeen("localhost"));
  auto r = client.get(url("/ping"), {}, 1000);
  ASSERT_TRUE(r) << r.error();
  auto cert = client.certificateSeen("localhost");
  ASSERT_TRUE(cert);
  EXPECT_NE(cert->issuer.find("Pemra Portal Simulator Test CA"), std::string::npos) << cert->issuer;
  EXPECT_NE(cert->subject.find("localhost"), std::string::npos) << cert->subject;
  auto now = std::chrono::system_clock::now();
  EXPECT_GT(cert->notAfter, now + std::chrono::hours(24 * 6));
  EXPECT_LE(cert->notAfter, now + std::chrono::hours(24 * 398));
  // Another request, perhaps over the same connection, keeps it.
  ASSERT_TRUE(client.get(url("/ping"), {}, 1000));
  EXPECT_EQ(client.certificateSeen("localhost"), cert);
}

TEST_F(ClientHttps, DownloadStreamsTheInstallerInPieces) {
  auto manifest =
      client.get(url("/portal/api/app/version?platform=tray&current=2.0.16"), {}, 65536);
  ASSERT_TRUE(manifest) << manifest.error();
  json m = json::parse(manifest->body);
  std::string got;
  int status = 0;
  auto r = client.download(
      m["url"], {},
      [&](int s) {
        status = s;
        return true;
      },
      [&](std::string_view piece) {
        got += piece;
        return true;
      });
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(status, 200);
  EXPECT_EQ(r->readError, "");
  EXPECT_EQ(r->bytes, m["size"].get<std::uint64_t>());
  EXPECT_EQ(got.size(), r->bytes);
}

TEST_F(ClientHttps, DownloadReportsTheDeadlineWhileTheBodyArrives) {
  client.deadline = 1500ms;
  route("GET /file", {{"repeat_body", {{"text", "z"}, {"bytes", 4000}}},
                      {"trickle", {{"chunk", 100}, {"every_ms", 150}}}});
  std::uint64_t seen = 0;
  auto r = client.download(url("/file"), {}, nullptr, [&](std::string_view p) {
    seen += p.size();
    return true;
  });
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->readError, "请求超时");
  EXPECT_LT(seen, 4000u);
  EXPECT_EQ(r->bytes, seen);
}

TEST_F(ClientHttps, SinkStopIsNotAFailure) {
  route("GET /file", {{"repeat_body", {{"text", "z"}, {"bytes", 500000}}}});
  std::uint64_t seen = 0;
  auto r = client.download(url("/file"), {}, nullptr, [&](std::string_view p) {
    seen += p.size();
    return false;
  });
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->readError, "");
  EXPECT_GT(seen, 0u);
  EXPECT_LT(seen, 500000u);
}

}  // namespace
}  // namespace pemra
