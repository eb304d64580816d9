// What the fuzz targets share: a failed property ends the run with a message
// (libFuzzer then keeps the input as a reproducer), and the parts the pure
// functions take (the fake system and sealer, a portal client whose HTTPS
// answers every request with one reply set by the target, the link rules).
// The one target that needs a whole App has it in fuzz_app.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fake/fake_platform.h"
#include "platform/https.h"
#include "portal/links.h"
#include "portal/portal_client.h"

namespace pemra::fuzz {

[[noreturn]] void fail(std::string_view property, std::string_view detail = {});
inline void check(bool ok, std::string_view property, std::string_view detail = {}) {
  if (!ok) fail(property, detail);
}

inline std::string_view bytesOf(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Every request gets the reply set last; with none set, requests fail to connect.
class OneReplyHttps : public platform::Https {
 public:
  void reply(int status, std::string body);
  void refuse();
  std::expected<void, platform::HttpsError> exchange(
      const platform::HttpsRequest& request, const platform::HttpsHandlers& handlers) override;
  std::vector<std::string> proxySchemes() const override { return {"http"}; }

 private:
  std::mutex mu_;
  bool connect_ = false;
  int status_ = 0;
  std::string body_;
};

// A new folder under TMPDIR.
std::string makeTempDir();

// The parts for the whole run (making them per input would dominate the run
// time), with APPDATA in a folder of its own under TMPDIR, config.json and the
// log (where the sealer's failures go) in it.
struct FuzzEnv {
  FuzzEnv();
  ~FuzzEnv();
  static FuzzEnv& get();

  std::string dir;
  fake::FakeClock clock;
  fake::FakeSystem system;
  fake::FakeSealer sealer;
  OneReplyHttps https;
  PortalClient client{&https, ProxyEnv{}};
  LinkRules links = builtInLinkRules();
  std::string configPath;
};

}  // namespace pemra::fuzz
