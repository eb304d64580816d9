// Which proxy an address goes through, from the proxy variables.
#include <gtest/gtest.h>

#include "platform/fake/fake_platform.h"
#include "portal/portal_client.h"

namespace pemra {
namespace {

TEST(ProxyChoice, Table) {
  const std::string P = "http://proxy.test:3128";
  struct Case {
    ProxyEnv env;
    std::string url;
    std::string want;
  } cases[] = {
      // The scheme picks the variable.
      {{P, "", ""}, "https://portal.example.edu/x", P},
      {{P, "", ""}, "http://portal.example.edu/x", ""},
      {{"", P, ""}, "http://portal.example.edu/x", P},
      {{"", P, ""}, "https://portal.example.edu/x", ""},
      {{"", "", ""}, "https://portal.example.edu/x", ""},
      // A proxy without scheme is an http proxy.
      {{"proxy.test:3128", "", ""}, "https://a.edu/", P},
      // NO_PROXY: "*", hosts, domains with and without a dot, ports.
      {{P, "", "*"}, "https://a.edu/", ""},
      {{P, "", " * "}, "https://a.edu/", ""},
      {{P, "", "a.edu"}, "https://a.edu/", ""},
      {{P, "", "a.edu"}, "https://x.a.edu/", ""},
      {{P, "", "a.edu"}, "https://xa.edu/", P},
      {{P, "", ".a.edu"}, "https://x.a.edu/", ""},
      {{P, "", ".a.edu"}, "https://a.edu/", P},
      {{P, "", "*.a.edu"}, "https://x.a.edu/", ""},
      {{P, "", "other.edu, a.edu"}, "https://a.edu/", ""},
      {{P, "", "other.edu,,"}, "https://a.edu/", P},
      {{P, "", "A.EDU"}, "https://a.edu/", ""},
      {{P, "", "a.edu"}, "https://A.Edu./", ""},
      {{P, "", "a.edu:443"}, "https://a.edu/", ""},
      {{P, "", "a.edu:8443"}, "https://a.edu/", P},
      {{P, "", "a.edu:8443"}, "https://a.edu:8443/", ""},
      {{"", P, "a.edu:80"}, "http://a.edu/", ""},
      // Addresses and ranges.
      {{P, "", "10.1.2.3"}, "https://10.1.2.3/", ""},
      {{P, "", "10.1.2.3"}, "https://10.1.2.4/", P},
      {{P, "", "10.0.0.0/8"}, "https://10.200.0.1/", ""},
      {{P, "", "10.0.0.0/8"}, "https://11.0.0.1/", P},
      {{P, "", "fd00::/8"}, "https://[fd12::1]/", ""},
      {{P, "", "[2001:db8::1]:443"}, "https://[2001:db8::1]/", ""},
      {{P, "", "2001:db8::1"}, "https://[2001:db8::1]:8443/", ""},
      // The local machine never goes through a proxy.
      {{P, "", ""}, "https://localhost:8443/", ""},
      {{P, "", ""}, "https://127.0.0.1/", ""},
      {{P, "", ""}, "https://[::1]/", ""},
      // Other schemes have no proxy.
      {{P, P, ""}, "ftp://a.edu/", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(proxyFor(c.env, c.url), c.want)
        << c.url << " HTTPS_PROXY=" << c.env.httpsProxy << " HTTP_PROXY=" << c.env.httpProxy
        << " NO_PROXY=" << c.env.noProxy;
}

TEST(ProxyChoice, UpperCaseVariablesWinOverLowerCase) {
  fake::FakeSystem sys;
  sys.setEnv("https_proxy", "http://lower:1");
  sys.setEnv("http_proxy", "http://lower:2");
  sys.setEnv("no_proxy", "lower.edu");
  EXPECT_EQ(proxyEnvFrom(sys).httpsProxy, "http://lower:1");
  EXPECT_EQ(proxyEnvFrom(sys).httpProxy, "http://lower:2");
  EXPECT_EQ(proxyEnvFrom(sys).noProxy, "lower.edu");
  sys.setEnv("HTTPS_PROXY", "http://upper:1");
  sys.setEnv("HTTP_PROXY", "http://upper:2");
  sys.setEnv("NO_PROXY", "upper.edu");
  EXPECT_EQ(proxyEnvFrom(sys).httpsProxy, "http://upper:1");
  EXPECT_EQ(proxyEnvFrom(sys).httpProxy, "http://upper:2");
  EXPECT_EQ(proxyEnvFrom(sys).noProxy, "upper.edu");
}

}  // namespace
}  // namespace pemra
