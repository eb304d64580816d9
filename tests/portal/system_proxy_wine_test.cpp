// The system's proxy settings as the Windows build really reads and uses
// them, under Wine: the settings are written into the prefix's registry, and
// a counting proxy (tools/connect_proxy.py) shows what went through it on the
// way to the portal simulator, which answers as portal.localhost (a name the
// client does not take for the local machine). These cases change the user's
// settings, so they run only in the prefix of their own that
// tests/portal/system_proxy_wine.sh makes (with its own network, simulator
// and proxies), and are skipped anywhere else.
//
// Automatic detection: Wine looks for wpad.<domain> by DNS only (no hosts
// file), so the test network has a DNS responder whose names a case lists,
// and a host name in the domain campus.localhost.
//
// Not covered here, but over the fake back end: the fresh fetch of a script
// after a failure (Wine keeps the last script it fetched for a minute,
// whatever the request's flags say).
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/https.h"
#include "portal/portal_client.h"
#include "portal/portal_fixture.h"
#include "support/env.h"
#include "support/portal_sim.h"
#include "support/temp_dir.h"
#include "support/user_proxy_settings.h"

namespace pemra {
namespace {

using platform::SystemProxySettings;

constexpr const char* kPing = "/portal/api/app/ping";

class SystemProxyWine : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* d = std::getenv("PEMRA_SYSPROXY_DIR");
    if (!test::windowsBuild() || !d || !*d)
      GTEST_SKIP() << "runs under Wine in a prefix of its own: tests/portal/system_proxy_wine.sh";
    dir = d;
    proxyPort = portOf("proxy");
    authProxyPort = portOf("authproxy");
    https = platform::makeNativeHttps();
    // Each reply ends its connection, so that each request opens a tunnel
    // of its own that the proxy counts.
    routes[std::string("GET ") + kPing] = {
        {"json", {{"ok", true}, {"name", "王晓明"}, {"userNo", "20190123"}}},
        {"headers", {{"Connection", "close"}}}};
    publish();
  }
  void publish() const { sim.script({{"routes", routes}}); }

  int portOf(const std::string& which) const {
    return std::atoi(
        test::readFile(platform::joinPath(platform::joinPath(dir, which), "port")).c_str());
  }
  std::vector<nlohmann::json> proxyLog(const std::string& which) const {
    std::string path = platform::joinPath(platform::joinPath(dir, which), "requests.jsonl");
    std::vector<nlohmann::json> out;
    if (!test::fileExists(path)) return out;
    std::istringstream in(test::readFile(path));
    std::string line;
    while (std::getline(in, line))
      if (!line.empty()) out.push_back(nlohmann::json::parse(line));
    return out;
  }
  std::size_t tunnels(const std::string& which = "proxy") const {
    std::size_t n = 0;
    for (const auto& e : proxyLog(which))
      if (e["method"] == "CONNECT" && e["target"] == simTarget()) ++n;
    return n;
  }
  std::string simTarget() const { return "portal.localhost:" + std::to_string(sim.port()); }
  std::string url(const std::string& path) const {
    return "https://" + simTarget() + "/" + sim.name() + path;
  }
  std::string proxyAt(int port) const { return "127.0.0.1:" + std::to_string(port); }
  std::size_t simGot(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : sim.requests())
      if (r.value("path", "") == path) ++n;
    return n;
  }
  void settle(const SystemProxySettings& s) const {
    ASSERT_TRUE(test::writeUserProxySettings(s));
    // What the back end reads back is what the registry says.
    ASSERT_EQ(https->systemProxy(), s);
  }
  std::string scriptURL() const {
    return "http://127.0.0.1:" + std::to_string(sim.httpPort()) + "/" + sim.name() + "/proxy.pac";
  }
  // Pings through a fresh client, `times` times: each ping must arrive, the
  // proxy must count `newTunnels` more tunnels, and the client must tell `choice`.
  void pingExpecting(std::size_t newTunnels, const ProxyChoiceRecord& choice,
                     std::size_t times = 1) const {
    PortalClient client(https.get(), {});
    std::size_t before = tunnels(), reached = simGot(kPing);
    for (std::size_t i = 0; i < times; ++i) {
      auto r = client.get(url(kPing), auth, 4096);
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->status, 200) << r->body;
      EXPECT_NE(r->body.find("王晓明"), std::string::npos) << r->body;
    }
    EXPECT_EQ(tunnels() - before, newTunnels);
    EXPECT_EQ(simGot(kPing) - reached, times);
    EXPECT_EQ(client.proxyChoice(), choice);
  }
  void serveScript(const std::string& answer) {
    std::string pac =
        "function FindProxyForURL(url, host) {\n"
        "  if (shExpMatch(host, \"*.localhost\")) return \"" +
        answer + "\";\n  return \"DIRECT\";\n}\n";
    routes["GET /proxy.pac"] = {
        {"body", pac}, {"headers", {{"Content-Type", "application/x-ns-proxy-autoconfig"}}}};
    publish();
  }

  std::string dir;
  int proxyPort = 0, authProxyPort = 0;
  test::SimNamespace sim{test::currentTestName()};
  std::unique_ptr<platform::Https> https;
  nlohmann::json routes = nlohmann::json::object();
  const HttpHeaders auth{{"Authorization", "Bearer tok-1"}, {"Accept", "application/json"}};
};

TEST_F(SystemProxyWine, TheFixedProxyCarriesTheRequestUnlessTheBypassListNamesTheHost) {
  struct Case {
    std::string proxy, bypass;
    bool through;
  } cases[] = {
      {proxyAt(proxyPort), "", true},
      {"http=127.0.0.1:1;https=" + proxyAt(proxyPort), "", true},
      {proxyAt(proxyPort), "<local>", true},  // the name has a dot
      {proxyAt(proxyPort), "portal.localhost", false},
      {proxyAt(proxyPort), "<local>;*.localhost", false},
      {proxyAt(proxyPort), "PORTAL.LOCALHOST:" + std::to_string(sim.port()), false},
      {proxyAt(proxyPort), "portal.localhost:1", true},  // another port
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proxy + " bypass " + c.bypass);
    settle({false, "", c.proxy, c.bypass});
    pingExpecting(c.through ? 1u : 0u,
                  {ProxySource::SystemFixed, c.through ? "http://" + proxyAt(proxyPort) : "",
                   "portal.localhost"});
  }
}

TEST_F(SystemProxyWine, AScriptServedFromLoopbackIsRunOncePerHostAndItsAnswerUsed) {
  serveScript("PROXY " + proxyAt(proxyPort) + "; DIRECT");
  settle({false, scriptURL(), "", ""});
  pingExpecting(2u, {ProxySource::Script, "http://" + proxyAt(proxyPort), "portal.localhost"}, 2);
  EXPECT_EQ(simGot("/proxy.pac"), 1u);
}

TEST_F(SystemProxyWine, AScriptThatSaysDirectGoesDirect) {
  serveScript("DIRECT");
  settle({false, scriptURL(), "", ""});
  pingExpecting(0u, {ProxySource::Script, "", "portal.localhost"});
}

// Before the case that finds one: Wine keeps what it fetched for a minute.
TEST_F(SystemProxyWine, DetectionThatFindsNothingGoesDirect) {
  // What a fresh Wine prefix (and Windows out of the box) says: detect.
  settle({true, "", "", ""});
  pingExpecting(0u, {ProxySource::None, "", "portal.localhost"});
}

TEST_F(SystemProxyWine, DetectionFindsTheScriptAndItsAnswerIsUsed) {
  // wpad.dat is served at the simulator's plain http port 80, outside any
  // test's namespace; Wine asks for it under the name it looks the address up by.
  std::string folder =
      platform::joinPath(platform::joinPath(test::SimNamespace::dir(), "ns"), "default");
  ASSERT_TRUE(platform::makeFolders(folder));
  nlohmann::json wpad = {
      {"routes",
       {{"GET /wpad.dat",
         {{"body",
           "function FindProxyForURL(url, host) { return \"PROXY " + proxyAt(proxyPort) + "\"; }"},
          {"headers", {{"Content-Type", "application/x-ns-proxy-autoconfig"}}}}}}}};
  test::writeFile(platform::joinPath(folder, "script.json.tmp"), wpad.dump());
  ASSERT_TRUE(platform::renameFile(platform::joinPath(folder, "script.json.tmp"),
                                   platform::joinPath(folder, "script.json")));
  test::writeFile(platform::joinPath(platform::joinPath(dir, "dns"), "names"),
                  "wpad.campus.localhost 127.0.0.1\n");
  settle({true, "", "", ""});
  pingExpecting(1u, {ProxySource::Detection, "http://" + proxyAt(proxyPort), "portal.localhost"});
  EXPECT_NE(test::readFile(platform::joinPath(platform::joinPath(dir, "dns"), "queries.log"))
                .find("wpad.campus.localhost 1"),
            std::string::npos);
}

// Wine answers a 407 to CONNECT by starting TLS on the refused connection,
// so the sign-in is tried on the plain http leg, where it gets the 407 back.
// Without a domain (Wine lacks ntlm_auth here) no sign-in can be made: what
// is checked is the one retry and that the server gets nothing at all.
TEST_F(SystemProxyWine, AProxyThatAsksForASignInGetsOneRetryAndTheServerNothing) {
  settle({false, "", proxyAt(authProxyPort), ""});
  PortalClient client(https.get(), {});
  client.deadline = std::chrono::seconds(10);
  const std::string target = "http://portal.localhost:" + std::to_string(sim.httpPort()) + "/" +
                             sim.name() + "/portal/api/app/ping";
  auto r = client.get(target, auth, 4096);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 407);
  std::vector<nlohmann::json> asked;
  for (const auto& e : proxyLog("authproxy"))
    if (e["target"] == target) asked.push_back(e);
  // The first try, the retry with the sign-in allowed, and the back end's
  // answer to the challenge on that retry at most.
  ASSERT_GE(asked.size(), 2u);
  EXPECT_LE(asked.size(), 3u);
  for (const auto& e : asked) EXPECT_EQ(e["status"], 407) << e.dump();
  EXPECT_EQ(asked[0]["proxy_authorization"], "");
  EXPECT_TRUE(sim.requests().empty());
}

}  // namespace
}  // namespace pemra
