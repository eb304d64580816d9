// On Linux the proxy variables are the only rule: the back end has no system
// proxy settings to hand over, so without variables every address goes direct.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/https.h"
#include "portal/portal_client.h"

namespace pemra {
namespace {

TEST(LinuxProxy, NoSystemSettingsSoNoVariablesMeansDirect) {
  auto https = platform::makeNativeHttps();
  EXPECT_EQ(https->systemProxy(), platform::SystemProxySettings{});
  ProxyScriptCache cache;
  ProxyChoice c = chooseProxy({}, *https, "https://portal.example.edu/", cache,
                              std::chrono::steady_clock::now() + std::chrono::seconds(5));
  EXPECT_EQ(c.source, ProxySource::None);
  EXPECT_EQ(c.proxy, "");
  auto script = https->proxyForUrl("https://portal.example.edu/", "http://wpad/proxy.pac", false,
                                   std::chrono::steady_clock::now() + std::chrono::seconds(5));
  EXPECT_FALSE(script) << "no configuration script is ever run here";
}

}  // namespace
}  // namespace pemra
