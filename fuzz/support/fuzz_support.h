// What the fuzz targets share: a failed property ends the run with a message
// (libFuzzer then keeps the input as a reproducer), and an App over the fake
// back end whose HTTPS answers every request with one reply set by the target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "platform/fake/fake_platform.h"
#include "platform/https.h"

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

// One App for the whole run (building one per input would dominate the run
// time), with APPDATA and the log in a folder of its own under TMPDIR.
struct FuzzApp {
  FuzzApp();
  ~FuzzApp();
  static FuzzApp& get();
  // Puts the settings back to the defaults, so that each input starts alike.
  void resetConfig();

  std::string dir;
  fake::FakePlatform fake;
  OneReplyHttps* https;
  App app;
};

}  // namespace pemra::fuzz
