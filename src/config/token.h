// The personal access token at rest: sealed for the current user account and
// kept as Base64 text. Failures are logged and give empty text, which the
// rest of the program treats as "no token".
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/sealer.h"

namespace pemra {

// One seal or unseal call; empty input gives empty output without a call.
std::expected<std::string, std::string> dpapiCall(platform::Sealer& sealer, platform::SealOp op,
                                                  std::string_view input);
std::string sealToken(platform::Sealer& sealer, std::string_view token);
std::string openToken(platform::Sealer& sealer, std::string_view sealed);

}  // namespace pemra
