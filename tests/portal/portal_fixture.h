// A TestApp whose portal is one simulator namespace, with a token, and routes
// collected into the namespace's script.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "portal/portal_client.h"
#include "support/portal_sim.h"
#include "support/test_app.h"
#include "util/utf.h"

namespace pemra::test {

inline std::string currentTestName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return info ? info->name() : "";
}

class PortalTest : public ::testing::Test {
 protected:
  PortalTest() : sim(currentTestName()) {
    app.portalBase = sim.base();
    app.cfg.Token = "tok-1";
  }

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

  TestApp t;
  App& app = t.app;
  PortalClient& client = *app.portalClient;
  SimNamespace sim;
  nlohmann::json routes = nlohmann::json::object();
};

}  // namespace pemra::test
