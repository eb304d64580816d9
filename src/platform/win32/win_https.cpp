#include "platform/https.h"

namespace pemra::platform {
namespace {

class PendingWinHttps : public Https {
 public:
  std::expected<void, HttpsError> exchange(const HttpsRequest&, const HttpsHandlers&) override {
    return std::unexpected(HttpsError{HttpsFailure::Other, "not built yet"});
  }
};

}  // namespace

std::unique_ptr<Https> makeNativeHttps() {
  return std::make_unique<PendingWinHttps>();
}

}  // namespace pemra::platform
