// A portal client over this build's real HTTPS whose portal is one simulator
// namespace, with a token, and routes collected into the namespace's script.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/https.h"
#include "portal/portal_client.h"
#include "support/portal_sim.h"
#include "util/utf.h"

namespace pemra::test {

inline std::string currentTestName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return info ? info->name() : "";
}

class PortalTest : public ::testing::Test {
 protected:
  void route(const std::string& key, nlohmann::json reply) {
    routes[key] = std::move(reply);
    sim.script({{"routes", routes}});
  }
  // The recorded requests whose path starts with prefix.
  std::vector<nlohmann::json> requestsTo(const std::string& prefix) const {
    std::vector<nlohmann::json> out;
    for (auto& r : sim.requests())
      if (r.value("path", "").starts_with(prefix)) out.push_back(r);
    return out;
  }
  static std::string headerOf(const nlohmann::json& request, const std::string& name) {
    for (auto& [k, v] : request["headers"].items())
      if (toLowerAscii(k) == toLowerAscii(name)) return v.get<std::string>();
    return "<none>";
  }

  SimNamespace sim{currentTestName()};
  std::string base = sim.base();
  std::string token = "tok-1";
  // No proxy: the simulator is on loopback.
  std::unique_ptr<platform::Https> https = platform::makeNativeHttps();
  PortalClient client{https.get(), ProxyEnv{}};
  nlohmann::json routes = nlohmann::json::object();
};

}  // namespace pemra::test
