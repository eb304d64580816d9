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
      {"http://portal.example.edu/b", true},        // scheme does not matter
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
  EXPECT_EQ(r.error(), std::string(kErrBadProxy) + "socks5://proxy.test:1080");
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
