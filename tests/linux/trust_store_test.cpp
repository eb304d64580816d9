// The HTTPS client's trust anchors: one store per source, loaded once and
// shared by every connection, trusting exactly what the source holds, and
// loaded again when the bundle file is replaced.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/linux/linux_parts.h"
#include "portal/portal_client.h"
#include "support/portal_sim.h"
#include "support/temp_dir.h"

namespace pemra::test {
namespace {

std::string ping(platform::Https& https, int port, const SimNamespace& sim) {
  PortalClient client{&https, ProxyEnv{}};
  auto r = client.get("https://localhost:" + std::to_string(port) + "/" + sim.name() + "/ping", {},
                      1000);
  return r ? "ok" : r.error();
}

int untrustedPort() { return std::stoi(readFile(SimNamespace::dir() + "/untrusted_port")); }

bool refused(const std::string& answer) { return answer.starts_with(kErrTls); }

TEST(LinuxTrustStore, TrustsExactlyTheBundleAndLoadsItAgainWhenReplaced) {
  SimNamespace sim("trust");
  sim.script({{"routes", {{"GET /ping", {{"json", {{"ok", true}}}}}}}});
  TempDir tmp;
  const std::string bundle = tmp.file("bundle.pem");
  writeFile(bundle, readFile(SimNamespace::dir() + "/untrusted/ca.crt"));
  auto https = linux_backend::makeHttps({bundle, ""});

  // Only the other authority: the portal's certificate is refused, the
  // other authority's server taken.
  EXPECT_TRUE(refused(ping(*https, sim.port(), sim)));
  EXPECT_EQ(ping(*https, untrustedPort(), sim), "ok");
  EXPECT_TRUE(refused(ping(*https, sim.secondPort(), sim)));
  EXPECT_EQ(linux_backend::trustStoreLoads(*https), 1);

  // The bundle replaced, as the system's update does: the next connection
  // trusts the new one.
  writeFile(bundle + ".new", readFile(SimNamespace::dir() + "/ca.crt"));
  ASSERT_EQ(std::rename((bundle + ".new").c_str(), bundle.c_str()), 0);
  EXPECT_EQ(ping(*https, sim.port(), sim), "ok");
  EXPECT_EQ(ping(*https, sim.secondPort(), sim), "ok");
  EXPECT_EQ(linux_backend::trustStoreLoads(*https), 2);
}

TEST(LinuxTrustStore, NoReadableAnchorsTrustsNothing) {
  SimNamespace sim("trust-none");
  sim.script({{"routes", {{"GET /ping", {{"json", {{"ok", true}}}}}}}});
  TempDir tmp;
  writeFile(tmp.file("empty.pem"), "");
  const linux_backend::TrustSource sources[] = {
      {tmp.file("missing.pem"), ""},
      {tmp.file("empty.pem"), ""},
      {"", ""},
  };
  for (const auto& source : sources) {
    SCOPED_TRACE(source.bundle);
    auto https = linux_backend::makeHttps(source);
    EXPECT_TRUE(refused(ping(*https, sim.port(), sim)));
    EXPECT_TRUE(refused(ping(*https, untrustedPort(), sim)));
  }
  EXPECT_TRUE(sim.requests().empty());
}

// The system's anchors are one store for the whole process: clients made
// apart, each with connections of its own, load it once between them.
TEST(LinuxTrustStore, TheSystemStoreIsLoadedOnceForTheProcess) {
  SimNamespace sim("trust-shared");
  sim.script({{"routes", {{"GET /ping", {{"json", {{"ok", true}}}}}}}});
  auto first = platform::makeNativeHttps();
  auto second = platform::makeNativeHttps();
  const int before = linux_backend::trustStoreLoads(*first);
  for (auto* https : {first.get(), second.get()}) {
    EXPECT_EQ(ping(*https, sim.port(), sim), "ok");
    EXPECT_EQ(ping(*https, sim.secondPort(), sim), "ok");
    EXPECT_TRUE(refused(ping(*https, untrustedPort(), sim)));
  }
  const int after = linux_backend::trustStoreLoads(*first);
  EXPECT_EQ(linux_backend::trustStoreLoads(*second), after);
  // Six new connections. Another test run may update the system's bundle
  // meanwhile; each update is one load more, never one per connection.
  EXPECT_GE(after, 1);
  EXPECT_LT(after - before, 6);
}

}  // namespace
}  // namespace pemra::test
