// The portal simulator of this test run (started by the ctest fixture), seen
// through one namespace of its own per test: a script of replies to serve and
// the requests it received.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace pemra::test {

class SimNamespace {
 public:
  // The name is made unique per process and test.
  explicit SimNamespace(const std::string& hint = "");
  const std::string& name() const { return name_; }
  // https://localhost:PORT/t-... : use it as the portal base.
  std::string base() const;
  int port() const;
  // The simulator's other listeners, same handler and namespaces: a second
  // HTTPS port with the trusted certificate, and plain HTTP.
  int secondPort() const;
  int httpPort() const;
  // This namespace's prefix on any of them: "scheme://localhost:port/t-...".
  std::string baseAt(const std::string& scheme, int port) const;
  // Replaces the namespace's script (see tools/portal_sim/README.md).
  void script(const nlohmann::json& s) const;
  std::vector<nlohmann::json> requests() const;
  // The simulator's folder (holds ca.crt, port, untrusted_port).
  static std::string dir();

 private:
  std::string name_;
};

}  // namespace pemra::test
