// Seals bytes for the current user account, so that only this account on this
// machine can open them again.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace pemra::platform {

enum class SealOp { Protect, Unprotect };

class Sealer {
 public:
  virtual ~Sealer() = default;
  // One call of the system's protect or unprotect procedure on a non-empty
  // byte run; the error is the system's message.
  virtual std::expected<std::string, std::string> call(SealOp op, std::string_view input) = 0;
};

}  // namespace pemra::platform
