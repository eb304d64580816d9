// The client's own rules over a scripted exchange: redirect chains across
// hosts (subdomains do not exist on loopback), the Authorization rule, the
// redirect limit, the caps and what is handed to the back end.
#include <gtest/gtest.h>

#include "platform/fake/fake_https.h"
#include "portal/portal_client.h"

namespace pemra {
namespace {

using fake::FakeHttps;
using platform::HttpsError;
using platform::HttpsFailure;

FakeHttps::Reply redirectTo(const std::string& location, int status = 302) {
  return {status, {{"Location", location}}, ""};
}

std::string header(const platform::HttpsRequest& r, const std::string& name) {
  for (const auto& [n, v] : r.headers)
    if (n == name) return v;
  return "<none>";
}

class ClientRules : public ::testing::Test {
 protected:
  FakeHttps https;
  PortalClient client{&https, {}};
  HttpHeaders auth{{"Authorization", "Bearer tok"}, {"Accept", "application/json"}};
};

TEST_F(ClientRules, AuthorizationFollowsOnlyToTheFirstHostAndBelow) {
  struct Case {
    std::string target;
    bool carries;
  } cases[] = {
      {"https://portal.example.edu/b", true},       // same host
      {"https://portal.example.edu:8443/b", true},  // same host, other port
      {"https://PORTAL.example.edu/b", true},       // letter case
      {"https://api.portal.example.edu/b", true},   // below it
      {"https://example.edu/b", false},             // above it
      {"https://evilportal.example.edu/b", false},  // ends with the letters only
      {"https://other.example/b", false},           // another host
      // Plain http is never followed: RedirectToPlainHttpIsRefusedBeforeAnyExchange.
  };
  for (const auto& c : cases) {
    FakeHttps h;
    PortalClient cl{&h, {}};
    h.on("https://portal.example.edu/a", redirectTo(c.target));
    h.on(c.target, {200, {}, "done"});
    auto r = cl.get("https://portal.example.edu/a", auth, 100);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->body, "done");
    auto reqs = h.requests();
    ASSERT_EQ(reqs.size(), 2u) << c.target;
    EXPECT_EQ(header(reqs[0], "Authorization"), "Bearer tok");
    EXPECT_EQ(header(reqs[1], "Authorization"), c.carries ? "Bearer tok" : "<none>") << c.target;
    EXPECT_EQ(header(reqs[1], "Accept"), "application/json") << c.target;
  }
}

TEST_F(ClientRules, AuthorizationComesBackWhenTheChainReturnsToTheFirstHost) {
  https.on("https://a.test/1", redirectTo("https://b.test/2"));
  https.on("https://b.test/2", redirectTo("https://sub.a.test/3"));
  https.on("https://sub.a.test/3", {200, {}, "ok"});
  ASSERT_TRUE(client.get("https://a.test/1", auth, 100));
  auto reqs = https.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(header(reqs[1], "Authorization"), "<none>");
  EXPECT_EQ(header(reqs[2], "Authorization"), "Bearer tok");
}

TEST_F(ClientRules, TenRedirectsAreFollowedAndTheEleventhFails) {
  for (int hops : {10, 11}) {
    FakeHttps h;
    PortalClient cl{&h, {}};
    for (int i = 0; i < hops; ++i)
      h.on("https://a.test/" + std::to_string(i), redirectTo(std::to_string(i + 1)));
    h.on("https://a.test/" + std::to_string(hops), {200, {}, "end"});
    auto r = cl.get("https://a.test/0", {}, 100);
    if (hops == 10) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->body, "end");
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), kErrTooManyRedirects);
      EXPECT_EQ(h.requests().size(), 11u);
    }
  }
}

TEST_F(ClientRules, RedirectToAnotherSchemeFails) {
  for (std::string target : {"ftp://a.test/x", "file:///etc/passwd", "javascript:alert(1)"}) {
    FakeHttps h;
    PortalClient cl{&h, {}};
    h.on("https://a.test/", redirectTo(target));
    auto r = cl.get("https://a.test/", {}, 100);
    ASSERT_FALSE(r) << target;
    EXPECT_EQ(r.error(), std::string(kErrBadRedirect) + target);
    EXPECT_EQ(h.requests().size(), 1u);
  }
}

TEST_F(ClientRules, RelativeLocationsResolveAgainstTheCurrentAddress) {
  https.on("https://a.test/dir/page?q=1", redirectTo("next?x=2"));
  https.on("https://a.test/dir/next?x=2", redirectTo("../top"));
  https.on("https://a.test/top", redirectTo("//b.test/abs"));
  https.on("https://b.test/abs", {200, {}, "ok"});
  auto r = client.get("https://a.test/dir/page?q=1", {}, 100);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(https.requests().back().url, "https://b.test/abs");
}

TEST_F(ClientRules, SeeOtherTurnsAPostIntoAGetWithoutBodyWhileTemporaryKeepsIt) {
  HttpHeaders h{{"Content-Type", "application/json"}};
  https.on("https://a.test/post303", redirectTo("/got", 303));
  https.on("https://a.test/post307", redirectTo("/got", 307));
  https.on("https://a.test/got", {200, {}, ""});
  ASSERT_TRUE(client.post("https://a.test/post303", h, "{\"ids\":[1]}", 100));
  ASSERT_TRUE(client.post("https://a.test/post307", h, "{\"ids\":[1]}", 100));
  auto reqs = https.requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[1].method, "GET");
  EXPECT_EQ(reqs[1].body, "");
  EXPECT_EQ(header(reqs[1], "Content-Type"), "<none>");
  EXPECT_EQ(reqs[3].method, "POST");
  EXPECT_EQ(reqs[3].body, "{\"ids\":[1]}");
}

TEST_F(ClientRules, AFragmentIsNotSent) {
  https.on("https://a.test/p?q=1", redirectTo("/next#part"));
  https.on("https://a.test/next", {200, {}, ""});
  ASSERT_TRUE(client.get("https://a.test/p?q=1#top", {}, 10));
  auto reqs = https.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].url, "https://a.test/p?q=1");
  EXPECT_EQ(reqs[1].url, "https://a.test/next");
}

TEST_F(ClientRules, ARedirectWithoutLocationIsTheReply) {
  https.on("https://a.test/", {302, {}, "moved, somewhere"});
  auto r = client.get("https://a.test/", {}, 100);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(r->body, "moved, somewhere");
}

TEST_F(ClientRules, BodyStopsAtTheCapAndAFailureWhileReadingKeepsWhatWasRead) {
  https.on("https://a.test/big", {200, {}, std::string(100, 'x')});
  auto r = client.get("https://a.test/big", {}, 30);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, std::string(30, 'x'));
  EXPECT_EQ(r->readError, "");

  FakeHttps::Reply broken{200, {}, "{\"ok\":tr"};
  broken.failAfterBody = HttpsError{HttpsFailure::Timeout, ""};
  https.on("https://a.test/broken", broken);
  r = client.get("https://a.test/broken", {}, 100);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "{\"ok\":tr");
  EXPECT_EQ(r->readError, kErrTimeout);
}

TEST_F(ClientRules, ACapOfZeroLeavesTheBodyUnread) {
  https.on("https://a.test/", {200, {}, "unwanted"});
  auto r = client.post("https://a.test/", {}, "x", 0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "");
}

TEST(ClientErrors, TextsOfAFailedExchange) {
  EXPECT_EQ(exchangeErrorText({HttpsFailure::Timeout, "whatever"}), "请求超时");
  EXPECT_EQ(exchangeErrorText({HttpsFailure::Connect, "refused"}), "连接失败：refused");
  EXPECT_EQ(exchangeErrorText({HttpsFailure::Tls, "unknown issuer"}),
            "证书校验失败：unknown issuer");
  EXPECT_EQ(exchangeErrorText({HttpsFailure::Other, "odd"}), "请求失败：odd");
}

TEST_F(ClientRules, AFailureBeforeTheReplyIsTheClientsText) {
  FakeHttps::Reply fail;
  fail.fail = HttpsError{HttpsFailure::Connect, "refused"};
  https.on("https://a.test/", fail);
  auto r = client.get("https://a.test/", {}, 100);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "连接失败：refused");
}

TEST_F(ClientRules, OneDeadlineCoversTheWholeChain) {
  client.deadline = std::chrono::milliseconds(5000);
  https.on("https://a.test/1", redirectTo("/2"));
  https.on("https://a.test/2", {200, {}, ""});
  auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(client.get("https://a.test/1", {}, 10));
  auto reqs = https.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].deadline, reqs[1].deadline);
  EXPECT_GE(reqs[0].deadline, before + std::chrono::milliseconds(5000));
  EXPECT_LE(reqs[0].deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5000));
}

TEST_F(ClientRules, TheChosenProxyIsHandedToTheBackEndWithItsCredentials) {
  client.proxyEnv = {"http://user:p%40ss@proxy.test:3128", "", ""};
  https.on("https://a.test/", {200, {}, ""});
  ASSERT_TRUE(client.get("https://a.test/", {}, 10));
  auto req = https.requests().at(0);
  EXPECT_EQ(req.proxy, "http://proxy.test:3128");
  EXPECT_EQ(req.proxyUser, "user");
  EXPECT_EQ(req.proxyPassword, "p@ss");

  client.proxyEnv = {"socks5://proxy.test:1080", "", ""};
  auto r = client.get("https://a.test/", {}, 10);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "不支持的代理协议 socks5：socks5://proxy.test:1080");
}

// What each native back end reports it speaks (the fake stands in for both).
const std::vector<std::string> kCurlSchemes{"http", "https", "socks5", "socks5h"};
const std::vector<std::string> kWinHttpSchemes{"http"};

TEST(ClientProxySchemes, TheBackEndsSchemesAreTakenAndAnyOtherIsNamedInTheRefusal) {
  struct Case {
    const std::vector<std::string>* offered;
    std::string proxy;
    std::string handed;  // req.proxy, or empty when refused
    std::string error;
  } cases[] = {
      {&kCurlSchemes, "http://u:pw@proxy.test:3128", "http://proxy.test:3128", ""},
      {&kCurlSchemes, "HTTPS://u:pw@proxy.test", "https://proxy.test:443", ""},
      {&kCurlSchemes, "socks5://u:pw@proxy.test", "socks5://proxy.test:1080", ""},
      {&kCurlSchemes, "socks5h://u:pw@[fd00::1]:9050", "socks5h://[fd00::1]:9050", ""},
      {&kCurlSchemes, "u:pw@proxy.test", "http://proxy.test:80", ""},
      {&kCurlSchemes, "socks4://u:pw@proxy.test:1080", "",
       "不支持的代理协议 socks4：socks4://proxy.test:1080"},
      {&kCurlSchemes, "socks://u:pw@proxy.test", "", "不支持的代理协议 socks：socks://proxy.test"},
      {&kCurlSchemes, "ftp://u:pw@proxy.test:21", "", "不支持的代理协议 ftp：ftp://proxy.test:21"},
      {&kWinHttpSchemes, "http://u:pw@proxy.test:3128", "http://proxy.test:3128", ""},
      {&kWinHttpSchemes, "https://u:pw@proxy.test:3128", "",
       "不支持的代理协议 https：https://proxy.test:3128"},
      {&kWinHttpSchemes, "socks5://u:pw@proxy.test:1080", "",
       "不支持的代理协议 socks5：socks5://proxy.test:1080"},
      {&kWinHttpSchemes, "socks5h://u:pw@proxy.test:1080", "",
       "不支持的代理协议 socks5h：socks5h://proxy.test:1080"},
  };
  for (const auto& c : cases) {
    FakeHttps h;
    h.offeredProxySchemes = *c.offered;
    PortalClient cl{&h, {c.proxy, "", ""}};
    h.on("https://a.test/", {200, {}, "ok"});
    auto r = cl.get("https://a.test/", {}, 10);
    if (c.handed.empty()) {
      ASSERT_FALSE(r) << c.proxy;
      EXPECT_EQ(r.error(), c.error) << c.proxy;
      EXPECT_EQ(r.error().find("pw"), std::string::npos) << r.error();
      EXPECT_TRUE(h.requests().empty()) << c.proxy;
    } else {
      ASSERT_TRUE(r) << c.proxy << ": " << r.error();
      ASSERT_EQ(h.requests().size(), 1u);
      EXPECT_EQ(h.requests()[0].proxy, c.handed) << c.proxy;
      EXPECT_EQ(h.requests()[0].proxyUser, "u") << c.proxy;
      EXPECT_EQ(h.requests()[0].proxyPassword, "pw") << c.proxy;
    }
  }
}

TEST(ClientTexts, NoAddressInAnErrorShowsItsUserInformation) {
  const std::string first = "https://portal.example.edu/a";
  struct Case {
    std::string proxy;     // HTTPS_PROXY
    std::string location;  // the first reply's Location, if any
    std::string url = "https://portal.example.edu/a";
    std::string error;
  } cases[] = {
      // A proxy: with a password, with a user only, with escapes, not parsing at all.
      {"https://user:password@proxy.test:3128", "", first,
       "不支持的代理协议 https：https://proxy.test:3128"},
      {"socks4://user@proxy.test:1080", "", first,
       "不支持的代理协议 socks4：socks4://proxy.test:1080"},
      {"socks5://user:pa%40ss%2Fword@proxy.test", "", first,
       "不支持的代理协议 socks5：socks5://proxy.test"},
      {"http://user:pa/ss@proxy.test:3128", "", first, "代理地址无效：http://proxy.test:3128"},
      {"http://user:pa%zzss@proxy.test:3128", "", first, "代理地址无效：http://proxy.test:3128"},
      {"user:pa ss@proxy.test:3128", "", first, "代理地址无效：http://proxy.test:3128"},
      {"user:pa ss@proxy.test://x", "", first, "代理地址无效：http://proxy.test://x"},
      // A redirect's Location.
      {"", "http://user:password@portal.example.edu/b", first,
       "跳转地址不是 https，已拒绝：http://portal.example.edu/b"},
      {"", "ftp://user:password@files.example.edu/b", first,
       "不支持的跳转地址：ftp://files.example.edu/b"},
      {"", "https://user:pass word@portal.example.edu/b", first,
       "不支持的跳转地址：https://portal.example.edu/b"},
      {"", "http:user:password@portal.example.edu/b", first,
       "不支持的跳转地址：http:portal.example.edu/b"},
      // The caller's own address, and a relative Location that keeps its user information.
      {"", "", "ftp://user:password@portal.example.edu/a", "地址无效：ftp://portal.example.edu/a"},
      {"", "http://portal.example.edu/b", "https://user:password@portal.example.edu/a",
       "跳转地址不是 https，已拒绝：http://portal.example.edu/b"},
      {"", "/b", "http://user:password@portal.example.edu/a",
       "跳转地址不是 https，已拒绝：http://portal.example.edu/b"},
  };
  for (const auto& c : cases) {
    FakeHttps h;
    PortalClient cl{&h, {c.proxy, "", ""}};
    h.on(c.url, c.location.empty() ? FakeHttps::Reply{200, {}, ""} : redirectTo(c.location));
    auto r = cl.get(c.url, {{"Authorization", "Bearer tok"}}, 10);
    ASSERT_FALSE(r) << c.proxy << c.location << c.url;
    EXPECT_EQ(r.error(), c.error) << c.proxy << c.location << c.url;
    for (std::string secret : {"user", "pass", "pa%40ss", "word"})
      EXPECT_EQ(r.error().find(secret), std::string::npos) << r.error();
  }
}

TEST(ClientRedirects, RedirectToPlainHttpIsRefusedBeforeAnyExchange) {
  struct Case {
    std::string first, location, shown;
    int status = 302;
  } cases[] = {
      {"https://portal.example.edu/a", "http://portal.example.edu/b",
       "http://portal.example.edu/b"},
      // The same host and port, or another port of it, over http.
      {"https://portal.example.edu/a", "http://portal.example.edu:443/b",
       "http://portal.example.edu:443/b"},
      {"https://portal.example.edu:8443/a", "http://portal.example.edu:8080/b",
       "http://portal.example.edu:8080/b"},
      {"https://portal.example.edu/a", "HTTP://api.portal.example.edu/b",
       "http://api.portal.example.edu/b"},
      {"https://portal.example.edu/a", "http://other.example/b", "http://other.example/b"},
      {"https://portal.example.edu/a", "http://portal.example.edu/b", "http://portal.example.edu/b",
       301},
      {"https://portal.example.edu/a", "http://portal.example.edu/b", "http://portal.example.edu/b",
       308},
      // Relative to a first address over http: plain http again, refused as well.
      {"http://portal.example.edu/a", "/b", "http://portal.example.edu/b"},
  };
  for (const auto& c : cases) {
    for (std::string method : {"GET", "POST", "download"}) {
      FakeHttps h;
      PortalClient cl{&h, {}};
      h.on(c.first, redirectTo(c.location, c.status));
      h.on(c.shown, {200, {}, "not to be read"});
      HttpHeaders auth{{"Authorization", "Bearer tok"}};
      std::string error;
      if (method == "GET") {
        auto r = cl.get(c.first, auth, 100);
        error = r ? "followed" : r.error();
      } else if (method == "POST") {
        auto r = cl.post(c.first, auth, "{}", 100);
        error = r ? "followed" : r.error();
      } else {
        auto r = cl.download(c.first, auth, nullptr, [](std::string_view) { return true; });
        error = r ? "followed" : r.error();
      }
      EXPECT_EQ(error, std::string(kErrRedirectNotHTTPS) + c.shown) << method << " " << c.location;
      ASSERT_EQ(h.requests().size(), 1u) << method << " " << c.location;
      EXPECT_EQ(h.requests()[0].url, c.first);
    }
  }
}

TEST(ClientRedirects, AnotherHttpsPortOfTheSameHostKeepsTheHostRule) {
  for (std::string target :
       {"https://portal.example.edu:8443/b", "https://portal.example.edu:443/b",
        "https://api.portal.example.edu:8443/b"}) {
    FakeHttps h;
    PortalClient cl{&h, {}};
    h.on("https://portal.example.edu/a", redirectTo(target));
    h.on(target, {200, {}, "done"});
    auto r = cl.get("https://portal.example.edu/a", {{"Authorization", "Bearer tok"}}, 100);
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(h.requests().size(), 2u);
    EXPECT_EQ(header(h.requests()[1], "Authorization"), "Bearer tok") << target;
  }
}

TEST_F(ClientRules, DownloadStreamsPiecesAndReportsAFailureWhileReading) {
  FakeHttps::Reply reply{200, {}, std::string(50, 'd')};
  reply.failAfterBody = HttpsError{HttpsFailure::Connect, "reset"};
  https.on("https://a.test/file", reply);
  std::string got;
  int pieces = 0;
  auto r = client.download(
      "https://a.test/file", {}, [](int status) { return status == 200; },
      [&](std::string_view p) {
        got += p;
        ++pieces;
        return true;
      });
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->bytes, 50u);
  EXPECT_EQ(got, std::string(50, 'd'));
  EXPECT_GT(pieces, 1);
  EXPECT_EQ(r->readError, "连接失败：reset");
}

TEST_F(ClientRules, DownloadSkipsTheBodyWhenTheStatusIsRefused) {
  https.on("https://a.test/missing", {404, {}, "not here"});
  int pieces = 0;
  auto r = client.download(
      "https://a.test/missing", {}, [](int status) { return status == 200; },
      [&](std::string_view) { return ++pieces > 0; });
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(pieces, 0);
}

TEST_F(ClientRules, AnAddressThatIsNotHttpFailsBeforeAnyExchange) {
  auto r = client.get("ftp://a.test/", {}, 10);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), std::string(kErrBadURL) + "ftp://a.test/");
  EXPECT_TRUE(https.requests().empty());
}

}  // namespace
}  // namespace pemra

namespace pemra {
namespace {

platform::PeerCertificate certificate(const std::string& issuer) {
  return {"CN=" + issuer + " server", "CN=" + issuer,
          std::chrono::system_clock::time_point(std::chrono::hours(24 * 20000))};
}

// The certificate each host showed is kept by host name, across redirects,
// and an exchange that reports none (a connection taken again from the
// pool) leaves the last one in place.
TEST(ClientCertificates, EachHostKeepsTheCertificateItLastShowed) {
  FakeHttps h;
  PortalClient cl{&h, {}};
  FakeHttps::Reply hop = redirectTo("https://cdn.example.org/file");
  hop.certificate = certificate("Campus Inspection CA");
  h.on("https://portal.example.edu/a", hop);
  FakeHttps::Reply done{200, {}, "ok"};
  done.certificate = certificate("Public Root");
  h.on("https://cdn.example.org/file", done);
  h.on("https://portal.example.edu/again", {200, {}, "ok"});

  EXPECT_FALSE(cl.certificateSeen("portal.example.edu"));
  ASSERT_TRUE(cl.get("https://portal.example.edu/a", {}, 100));
  EXPECT_EQ(cl.certificateSeen("portal.example.edu"), certificate("Campus Inspection CA"));
  EXPECT_EQ(cl.certificateSeen("PORTAL.example.edu"), certificate("Campus Inspection CA"));
  EXPECT_EQ(cl.certificateSeen("cdn.example.org"), certificate("Public Root"));
  ASSERT_TRUE(cl.get("https://portal.example.edu/again", {}, 100));
  EXPECT_EQ(cl.certificateSeen("portal.example.edu"), certificate("Campus Inspection CA"));
  EXPECT_FALSE(cl.certificateSeen("example.edu"));
}

}  // namespace
}  // namespace pemra
