// The proxy choice when no proxy variable is set: the user's system settings
// as the back end hands them over (fixed proxy and bypass list, configuration
// script, automatic detection), the per-host answers of scripts, the record
// kept for the diagnostics, and the sign-in a system proxy may demand.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "platform/fake/fake_https.h"
#include "portal/portal_client.h"
#include "support/test_app.h"

namespace pemra {
namespace {

using fake::FakeHttps;
using platform::HttpsError;
using platform::HttpsFailure;
using platform::ScriptProxy;
using platform::SystemProxySettings;

std::chrono::steady_clock::time_point later() {
  return std::chrono::steady_clock::now() + std::chrono::seconds(20);
}

std::string sourceName(ProxySource s) {
  switch (s) {
    case ProxySource::Variables:
      return "variables";
    case ProxySource::SystemFixed:
      return "fixed";
    case ProxySource::Script:
      return "script";
    case ProxySource::Detection:
      return "detection";
    case ProxySource::None:
      break;
  }
  return "none";
}

// What the fake's script or detection answers: nullopt fails ("none found").
struct Scripts {
  std::optional<ScriptProxy> detection, script;
};

FakeHttps::ScriptAnswer answering(const Scripts& s) {
  return [s](const std::string&,
             const std::string& scriptURL) -> std::expected<ScriptProxy, HttpsError> {
    const auto& a = scriptURL.empty() ? s.detection : s.script;
    if (!a) return std::unexpected(HttpsError{HttpsFailure::Other, "nothing found"});
    return *a;
  };
}

TEST(SystemProxyChoice, Table) {
  const SystemProxySettings none;
  auto fixed = [](std::string proxy, std::string bypass = "") {
    SystemProxySettings s;
    s.proxy = std::move(proxy);
    s.bypass = std::move(bypass);
    return s;
  };
  SystemProxySettings script;
  script.scriptURL = "http://wpad.campus.edu/proxy.pac";
  SystemProxySettings detect;
  detect.autoDetect = true;
  SystemProxySettings all = fixed("fixed.campus.edu:8080");
  all.autoDetect = true;
  all.scriptURL = script.scriptURL;
  SystemProxySettings scriptAndFixed = fixed("fixed.campus.edu:8080");
  scriptAndFixed.scriptURL = script.scriptURL;

  const ProxyEnv noVars;
  const ProxyEnv httpsVar{"http://env.proxy:3128", "", ""};
  const ProxyEnv onlyNoProxy{"", "", "example.edu"};
  const std::string U = "https://portal.example.edu/portal/api/app/ping";
  const Scripts noScripts;
  const Scripts pac{std::nullopt, ScriptProxy{"pac.campus.edu:3128", ""}};
  const Scripts wpad{ScriptProxy{"wpad.proxy:3128", ""}, std::nullopt};
  const Scripts both{ScriptProxy{"wpad.proxy:3128", ""}, ScriptProxy{"pac.campus.edu:3128", ""}};

  struct Case {
    std::string what;
    ProxyEnv env;
    SystemProxySettings settings;
    Scripts scripts;
    std::string url;
    ProxySource source;
    std::string proxy;
    std::size_t lookups;
  } cases[] = {
      // Any variable set decides alone, even one that only says "no proxy".
      {"variable wins", httpsVar, fixed("fixed.campus.edu:8080"), noScripts, U,
       ProxySource::Variables, "http://env.proxy:3128", 0},
      {"NO_PROXY alone still rules", onlyNoProxy, fixed("fixed.campus.edu:8080"), both, U,
       ProxySource::Variables, "", 0},
      {"no settings at all", noVars, none, noScripts, U, ProxySource::None, "", 0},
      // The fixed proxy: one for all schemes, or per scheme.
      {"fixed for all", noVars, fixed("fixed.campus.edu:8080"), noScripts, U,
       ProxySource::SystemFixed, "http://fixed.campus.edu:8080", 0},
      {"fixed without port", noVars, fixed("fixed.campus.edu"), noScripts, U,
       ProxySource::SystemFixed, "http://fixed.campus.edu", 0},
      {"per scheme, https", noVars, fixed("http=a.campus.edu:1;https=b.campus.edu:2"), noScripts, U,
       ProxySource::SystemFixed, "http://b.campus.edu:2", 0},
      {"per scheme, http", noVars, fixed("http=a.campus.edu:1;https=b.campus.edu:2"), noScripts,
       "http://portal.example.edu/x", ProxySource::SystemFixed, "http://a.campus.edu:1", 0},
      {"per scheme, blanks", noVars, fixed(" HTTP=a.campus.edu:1  https=b.campus.edu:2 "),
       noScripts, "http://portal.example.edu/x", ProxySource::SystemFixed, "http://a.campus.edu:1",
       0},
      {"only for http: https goes direct", noVars, fixed("http=a.campus.edu:1"), noScripts, U,
       ProxySource::SystemFixed, "", 0},
      {"socks only: direct", noVars, fixed("socks=s.campus.edu:1080"), noScripts, U,
       ProxySource::SystemFixed, "", 0},
      {"a scheme of its own is kept", noVars, fixed("https=https://tls.campus.edu:443"), noScripts,
       U, ProxySource::SystemFixed, "https://tls.campus.edu:443", 0},
      // Its bypass list.
      {"<local>: a name without a dot", noVars, fixed("f.campus.edu:8080", "<local>"), noScripts,
       "https://intranet/x", ProxySource::SystemFixed, "", 0},
      {"<local>: a dotted name is proxied", noVars, fixed("f.campus.edu:8080", "<local>"),
       noScripts, U, ProxySource::SystemFixed, "http://f.campus.edu:8080", 0},
      {"<local>: an address is proxied", noVars, fixed("f.campus.edu:8080", "<local>"), noScripts,
       "https://[2001:db8::1]/", ProxySource::SystemFixed, "http://f.campus.edu:8080", 0},
      {"wildcard below a domain", noVars, fixed("f.campus.edu:8080", "*.example.edu"), noScripts, U,
       ProxySource::SystemFixed, "", 0},
      {"wildcard: not the domain itself", noVars, fixed("f.campus.edu:8080", "*.example.edu"),
       noScripts, "https://example.edu/", ProxySource::SystemFixed, "http://f.campus.edu:8080", 0},
      {"exact name, letter case", noVars, fixed("f.campus.edu:8080", "PORTAL.Example.EDU"),
       noScripts, U, ProxySource::SystemFixed, "", 0},
      {"exact name only", noVars, fixed("f.campus.edu:8080", "example.edu"), noScripts, U,
       ProxySource::SystemFixed, "http://f.campus.edu:8080", 0},
      {"among others, ; and blanks", noVars,
       fixed("f.campus.edu:8080", "a.edu;b.edu  portal.example.edu;"), noScripts, U,
       ProxySource::SystemFixed, "", 0},
      {"address wildcard", noVars, fixed("f.campus.edu:8080", "10.*"), noScripts,
       "https://10.1.2.3/x", ProxySource::SystemFixed, "", 0},
      {"address wildcard, other address", noVars, fixed("f.campus.edu:8080", "10.*"), noScripts,
       "https://110.1.2.3/x", ProxySource::SystemFixed, "http://f.campus.edu:8080", 0},
      {"with port: that port only", noVars, fixed("f.campus.edu:8080", "portal.example.edu:8443"),
       noScripts, "https://portal.example.edu:8443/x", ProxySource::SystemFixed, "", 0},
      {"with port: not another", noVars, fixed("f.campus.edu:8080", "portal.example.edu:8443"),
       noScripts, U, ProxySource::SystemFixed, "http://f.campus.edu:8080", 0},
      {"with scheme: that scheme only", noVars,
       fixed("f.campus.edu:8080", "http://portal.example.edu"), noScripts, U,
       ProxySource::SystemFixed, "http://f.campus.edu:8080", 0},
      {"<-loopback> changes nothing here", noVars, fixed("f.campus.edu:8080", "<-loopback>"),
       noScripts, "https://127.0.0.1:8443/", ProxySource::None, "", 0},
      // The local machine is always reached directly, and never asks a script.
      {"localhost", noVars, all, both, "https://localhost:18443/x", ProxySource::None, "", 0},
      {"loopback address", noVars, all, both, "https://127.0.0.1/x", ProxySource::None, "", 0},
      // Scripts and detection: detection first, then the script, then the fixed proxy.
      {"script", noVars, script, pac, U, ProxySource::Script, "http://pac.campus.edu:3128", 1},
      {"script says direct",
       noVars,
       script,
       {std::nullopt, ScriptProxy{"", ""}},
       U,
       ProxySource::Script,
       "",
       1},
      {"script says DIRECT in its list",
       noVars,
       script,
       {std::nullopt, ScriptProxy{"DIRECT", ""}},
       U,
       ProxySource::Script,
       "",
       1},
      {"script's first of several",
       noVars,
       script,
       {std::nullopt, ScriptProxy{"one.campus.edu:1; two.campus.edu:2", ""}},
       U,
       ProxySource::Script,
       "http://one.campus.edu:1",
       1},
      {"script's own bypass list",
       noVars,
       script,
       {std::nullopt, ScriptProxy{"pac.campus.edu:3128", "*.example.edu"}},
       U,
       ProxySource::Script,
       "",
       1},
      {"detection", noVars, detect, wpad, U, ProxySource::Detection, "http://wpad.proxy:3128", 1},
      {"detection before script and fixed", noVars, all, both, U, ProxySource::Detection,
       "http://wpad.proxy:3128", 1},
      {"detection found none: the script", noVars, all, pac, U, ProxySource::Script,
       "http://pac.campus.edu:3128", 2},
      {"script before the fixed proxy", noVars, scriptAndFixed, pac, U, ProxySource::Script,
       "http://pac.campus.edu:3128", 1},
      {"no script found: the fixed proxy", noVars, all, noScripts, U, ProxySource::SystemFixed,
       "http://fixed.campus.edu:8080", 2},
      {"no script found, nothing fixed: direct", noVars, detect, noScripts, U, ProxySource::None,
       "", 1},
  };
  for (const auto& c : cases) {
    FakeHttps https;
    https.setSystemProxy(c.settings);
    https.setScriptAnswer(answering(c.scripts));
    ProxyScriptCache cache;
    ProxyChoice got = chooseProxy(c.env, https, c.url, cache, later());
    EXPECT_EQ(sourceName(got.source), sourceName(c.source)) << c.what;
    EXPECT_EQ(got.proxy, c.proxy) << c.what;
    EXPECT_EQ(https.scriptLookups().size(), c.lookups) << c.what;
  }
}

TEST(SystemProxyChoice, ALookupNamesTheAddressAndTheScript) {
  FakeHttps https;
  SystemProxySettings s;
  s.autoDetect = true;
  s.scriptURL = "http://wpad.campus.edu/proxy.pac";
  https.setSystemProxy(s);
  https.setScriptAnswer(answering({}));
  ProxyScriptCache cache;
  ProxyChoice got = chooseProxy({}, https, "https://portal.example.edu/a?b", cache, later());
  auto lookups = https.scriptLookups();
  ASSERT_EQ(lookups.size(), 2u);
  EXPECT_EQ(lookups[0].url, "https://portal.example.edu/a?b");
  EXPECT_EQ(lookups[0].scriptURL, "");  // detection
  EXPECT_EQ(lookups[1].scriptURL, "http://wpad.campus.edu/proxy.pac");
  // Why neither was used goes to the log with the choice.
  EXPECT_EQ(got.note, "自动检测到的配置脚本：nothing found；系统设置的自动配置脚本：nothing found");
}

TEST(SystemProxyChoice, ScriptAnswersAreKeptPerHostUntilTheSettingsChange) {
  FakeHttps https;
  SystemProxySettings s;
  s.scriptURL = "http://wpad.campus.edu/proxy.pac";
  https.setSystemProxy(s);
  https.setScriptAnswer(answering({std::nullopt, ScriptProxy{"pac.campus.edu:3128", ""}}));
  ProxyScriptCache cache;
  auto choose = [&](const std::string& url) { return chooseProxy({}, https, url, cache, later()); };
  choose("https://portal.example.edu/a");
  choose("https://portal.example.edu/b?c");
  EXPECT_EQ(https.scriptLookups().size(), 1u) << "same host: asked once";
  choose("https://oa.example.edu/a");
  EXPECT_EQ(https.scriptLookups().size(), 2u) << "another host";
  choose("http://portal.example.edu/a");
  EXPECT_EQ(https.scriptLookups().size(), 3u) << "another scheme";
  choose("https://PORTAL.example.edu./d");
  EXPECT_EQ(https.scriptLookups().size(), 3u) << "the same host written otherwise";
  // A failed lookup is kept too: detection that finds nothing is not rerun per request.
  s.autoDetect = true;
  https.setSystemProxy(s);
  https.setScriptAnswer(answering({}));
  EXPECT_EQ(choose("https://portal.example.edu/a").source, ProxySource::None);
  EXPECT_EQ(https.scriptLookups().size(), 5u) << "new settings: detection, then the script";
  choose("https://portal.example.edu/a");
  EXPECT_EQ(https.scriptLookups().size(), 5u);
  EXPECT_FALSE(https.scriptLookups().back().fresh);
  cache.forget(ProxyScriptCache::keyFor("https://portal.example.edu/"));
  choose("https://portal.example.edu/a");
  auto lookups = https.scriptLookups();
  ASSERT_EQ(lookups.size(), 7u) << "forgotten: asked again";
  // Not from a copy the system may keep of the script: fetched anew, once.
  EXPECT_TRUE(lookups[5].fresh);
  EXPECT_TRUE(lookups[6].fresh);
  cache.forget(ProxyScriptCache::keyFor("https://oa.example.edu/"));
  choose("https://oa.example.edu/x");
  choose("https://oa.example.edu/y");
  EXPECT_EQ(https.scriptLookups().size(), 9u);
}

// The client over the fake: what reaches the back end, the record, the log.
class SystemProxyClient : public ::testing::Test {
 protected:
  SystemProxyClient() {
    SystemProxySettings s;
    s.proxy = "proxy.campus.edu:8080";
    https.setSystemProxy(s);
  }
  test::TestApp t;  // opens a log of its own
  FakeHttps https;
  PortalClient client{&https, {}};
  HttpHeaders auth{{"Authorization", "Bearer tok"}, {"Accept", "application/json"}};
  const std::string U = "https://portal.example.edu/portal/api/app/ping";

  static std::string header(const platform::HttpsRequest& r, const std::string& name) {
    for (const auto& [n, v] : r.headers)
      if (n == name) return v;
    return "<none>";
  }
  std::size_t logged(const std::string& text) const {
    std::string log = t.log();
    std::size_t n = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
};

TEST_F(SystemProxyClient, TheFixedProxyIsHandedToTheBackEndAndKeptAsTheChoice) {
  https.on(U, {200, {}, "ok"});
  auto r = client.get(U, auth, 100);
  ASSERT_TRUE(r) << r.error();
  auto reqs = https.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].proxy, "http://proxy.campus.edu:8080");
  EXPECT_FALSE(reqs[0].proxyAutoLogon);
  EXPECT_EQ(client.proxyChoice(),
            (ProxyChoiceRecord{ProxySource::SystemFixed, "http://proxy.campus.edu:8080",
                               "portal.example.edu"}));
}

TEST_F(SystemProxyClient, TheChoiceIsLoggedOncePerChangeWithoutCredentials) {
  https.on(U, {200, {}, "ok"});
  ASSERT_TRUE(client.get(U, auth, 100));
  ASSERT_TRUE(client.get(U, auth, 100));
  const std::string viaFixed =
      "代理选择（portal.example.edu）：系统设置的代理服务器，http://proxy.campus.edu:8080";
  EXPECT_EQ(logged(viaFixed), 1u) << t.log();
  // The user changes the settings: a bypass list that names the portal.
  SystemProxySettings s;
  s.proxy = "proxy.campus.edu:8080";
  s.bypass = "*.example.edu";
  https.setSystemProxy(s);
  ASSERT_TRUE(client.get(U, auth, 100));
  ASSERT_TRUE(client.get(U, auth, 100));
  EXPECT_EQ(logged("代理选择（portal.example.edu）：系统设置的代理服务器，直接连接"), 1u)
      << t.log();
  EXPECT_EQ(client.proxyChoice(),
            (ProxyChoiceRecord{ProxySource::SystemFixed, "", "portal.example.edu"}));
  // A proxy with credentials in it shows and logs without them.
  PortalClient withVars{&https, {"http://alice:s3cret@env.proxy:3128", "", ""}};
  ASSERT_TRUE(withVars.get(U, auth, 100));
  EXPECT_EQ(
      withVars.proxyChoice(),
      (ProxyChoiceRecord{ProxySource::Variables, "http://env.proxy:3128", "portal.example.edu"}));
  EXPECT_EQ(logged("代理选择（portal.example.edu）：代理环境变量，http://env.proxy:3128"), 1u)
      << t.log();
  EXPECT_EQ(t.log().find("s3cret"), std::string::npos);
  EXPECT_EQ(t.log().find("alice"), std::string::npos);
}

TEST_F(SystemProxyClient, TheChoiceIsKeptPerHostAndReadWhileRequestsRun) {
  SystemProxySettings s;
  s.proxy = "proxy.campus.edu:8080";
  s.bypass = "oa.example.edu";
  https.setSystemProxy(s);
  const std::string oa = "https://oa.example.edu/x";
  https.on(U, {200, {}, "ok"});
  https.on(oa, {200, {}, "ok"});
  EXPECT_FALSE(client.proxyChoiceFor("portal.example.edu"));
  std::atomic<bool> done{false};
  std::vector<std::thread> callers;
  for (const std::string& url : {U, oa})
    callers.emplace_back([&, url] {
      for (int i = 0; i < 50; ++i) EXPECT_TRUE(client.get(url, auth, 100));
    });
  std::thread reader([&] {
    while (!done) {
      // Nothing before the first exchange, then one whole record of either host.
      ProxyChoiceRecord r = client.proxyChoice();
      if (r.host.empty()) {
        EXPECT_EQ(r, ProxyChoiceRecord{});
      } else {
        EXPECT_EQ(r.source, ProxySource::SystemFixed);
        EXPECT_EQ(r.proxy, r.host == "oa.example.edu" ? "" : "http://proxy.campus.edu:8080");
      }
    }
  });
  for (auto& c : callers) c.join();
  done = true;
  reader.join();
  EXPECT_EQ(client.proxyChoiceFor("PORTAL.example.edu"),
            (ProxyChoiceRecord{ProxySource::SystemFixed, "http://proxy.campus.edu:8080",
                               "portal.example.edu"}));
  EXPECT_EQ(client.proxyChoiceFor("oa.example.edu"),
            (ProxyChoiceRecord{ProxySource::SystemFixed, "", "oa.example.edu"}));
  EXPECT_EQ(logged("代理选择（portal.example.edu）"), 1u) << t.log();
  EXPECT_EQ(logged("代理选择（oa.example.edu）"), 1u) << t.log();
}

TEST_F(SystemProxyClient, AFailedExchangeAlongAScriptsAnswerAsksTheScriptAgain) {
  SystemProxySettings s;
  s.scriptURL = "http://wpad.campus.edu/proxy.pac";
  https.setSystemProxy(s);
  https.setScriptAnswer(answering({std::nullopt, ScriptProxy{"pac.campus.edu:3128", ""}}));
  https.on(U, {200, {}, "ok"});
  ASSERT_TRUE(client.get(U, auth, 100));
  ASSERT_TRUE(client.get(U, auth, 100));
  EXPECT_EQ(https.scriptLookups().size(), 1u);
  EXPECT_EQ(
      client.proxyChoice(),
      (ProxyChoiceRecord{ProxySource::Script, "http://pac.campus.edu:3128", "portal.example.edu"}));
  // The proxy stops answering; the next request asks the script once more.
  const std::string other = "https://portal.example.edu/portal/api/app/pending_all";
  https.on(other, {0, {}, "", HttpsError{HttpsFailure::Connect, "proxy gone"}});
  EXPECT_FALSE(client.get(other, auth, 100));
  ASSERT_TRUE(client.get(U, auth, 100));
  auto lookups = https.scriptLookups();
  ASSERT_EQ(lookups.size(), 2u);
  EXPECT_FALSE(lookups[0].fresh);
  EXPECT_TRUE(lookups[1].fresh) << "the system's own copy of the script may be the stale one";
  ASSERT_TRUE(client.get(U, auth, 100));
  EXPECT_EQ(https.scriptLookups().size(), 2u);
}

TEST_F(SystemProxyClient, AFailureAfterDetectionFoundNothingLooksAgain) {
  // At home there is no script: direct. On the campus network the direct way
  // fails, and detection finds the campus script.
  SystemProxySettings s;
  s.autoDetect = true;
  https.setSystemProxy(s);
  https.on(U, {0, {}, "", HttpsError{HttpsFailure::Connect, "no route"}});
  EXPECT_FALSE(client.get(U, auth, 100));
  EXPECT_EQ(client.proxyChoice().source, ProxySource::None);
  https.setScriptAnswer(answering({ScriptProxy{"wpad.proxy:3128", ""}, std::nullopt}));
  EXPECT_FALSE(client.get(U, auth, 100));
  auto lookups = https.scriptLookups();
  ASSERT_EQ(lookups.size(), 2u);
  EXPECT_TRUE(lookups[1].fresh);
  EXPECT_EQ(
      client.proxyChoice(),
      (ProxyChoiceRecord{ProxySource::Detection, "http://wpad.proxy:3128", "portal.example.edu"}));
  EXPECT_EQ(https.requests().back().proxy, "http://wpad.proxy:3128");
}

TEST_F(SystemProxyClient, AProxysDemandForAuthenticationGetsOneRetryWithTheUsersSignIn) {
  FakeHttps::Reply demand{
      407, {{"Proxy-Authenticate", "Negotiate"}, {"Proxy-Authenticate", "NTLM"}}, "sign in first"};
  https.on(U, demand);
  https.on(U, {200, {}, "ok"});
  auto r = client.get(U, auth, 100);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "ok") << "the 407's body is not the reply";
  auto reqs = https.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_FALSE(reqs[0].proxyAutoLogon);
  EXPECT_TRUE(reqs[1].proxyAutoLogon);
  for (const auto& q : reqs) {
    EXPECT_EQ(q.proxy, "http://proxy.campus.edu:8080");
    // The sign-in is the back end's for the proxy: nothing new goes to the server.
    EXPECT_EQ(q.headers, reqs[0].headers);
    EXPECT_EQ(header(q, "Authorization"), "Bearer tok");
    EXPECT_TRUE(q.proxyUser.empty());
    EXPECT_TRUE(q.proxyPassword.empty());
  }
  // The proxy is known to want it now: the next request signs in at once.
  ASSERT_TRUE(client.get(U, auth, 100));
  reqs = https.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_TRUE(reqs[2].proxyAutoLogon);
}

TEST_F(SystemProxyClient, ARefusedSignInIsRetriedOnceAndThenTheReply) {
  https.on(U, {407, {{"Proxy-Authenticate", "NTLM"}}, "no"});
  auto r = client.get(U, auth, 100);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 407);
  EXPECT_EQ(https.requests().size(), 2u);
}

TEST_F(SystemProxyClient, OnlyASystemProxyGetsTheSignInAndNeverTheServer) {
  struct Case {
    std::string what;
    ProxyEnv env;
    SystemProxySettings settings;
    int status;
  } cases[] = {
      // A proxy named in a variable has its own credentials, or none.
      {"variable's proxy asks", {"http://env.proxy:3128", "", ""}, {}, 407},
      // A server that asks for a sign-in gets its 401 back, not the user's.
      {"server asks, through the system proxy", {}, {false, "", "proxy.campus.edu:8080", ""}, 401},
      {"server sends 407 on a direct connection", {}, {}, 407},
  };
  for (const auto& c : cases) {
    FakeHttps h;
    h.setSystemProxy(c.settings);
    h.on(U, {c.status, {{"WWW-Authenticate", "Negotiate"}}, ""});
    PortalClient cl{&h, c.env};
    auto r = cl.get(U, auth, 100);
    ASSERT_TRUE(r) << c.what << ": " << r.error();
    EXPECT_EQ(r->status, c.status) << c.what;
    auto reqs = h.requests();
    ASSERT_EQ(reqs.size(), 1u) << c.what;
    EXPECT_FALSE(reqs[0].proxyAutoLogon) << c.what;
  }
}

}  // namespace
}  // namespace pemra
