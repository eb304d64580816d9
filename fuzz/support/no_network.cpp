// The fuzz programs reach no network: where the fake back end would take the
// native HTTPS client, it gets one that refuses every connection.
#include "support/fuzz_support.h"

namespace pemra::platform {

std::unique_ptr<Https> makeNativeHttps() { return std::make_unique<fuzz::OneReplyHttps>(); }

}  // namespace pemra::platform
