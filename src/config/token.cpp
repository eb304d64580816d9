#include "config/token.h"

#include "app/log.h"
#include "util/base64.h"

namespace pemra {

std::expected<std::string, std::string> dpapiCall(platform::Sealer& sealer, platform::SealOp op,
                                                  std::string_view input) {
  if (input.empty()) return std::string();
  return sealer.call(op, input);
}

std::string sealToken(platform::Sealer& sealer, std::string_view token) {
  if (token.empty()) return {};
  auto sealed = dpapiCall(sealer, platform::SealOp::Protect, token);
  if (!sealed) {
    logf("令牌加密失败: %v", sealed.error());
    return {};
  }
  return base64Encode(*sealed);
}

std::string openToken(platform::Sealer& sealer, std::string_view sealed) {
  if (sealed.empty()) return {};
  auto bytes = base64Decode(sealed);
  if (!bytes) {
    logf("令牌密文格式不对: %v", bytes.error());
    return {};
  }
  auto plain = dpapiCall(sealer, platform::SealOp::Unprotect, *bytes);
  if (!plain) {
    logf("令牌解密失败（换了 Windows 用户或机器？）: %v", plain.error());
    return {};
  }
  return *plain;
}

}  // namespace pemra
