// Sealing for this account. Implements: Sealer::call (CryptProtectData and
// CryptUnprotectData).
#include "platform/win32/win_parts.h"
// After windows.h, which it needs.
#include <wincrypt.h>

#include "platform/win32/win_handles.h"

namespace pemra::win32 {
namespace {

class DpapiSealer : public platform::Sealer {
 public:
  std::expected<std::string, std::string> call(platform::SealOp op,
                                               std::string_view input) override {
    DATA_BLOB in{static_cast<DWORD>(input.size()),
                 reinterpret_cast<BYTE*>(const_cast<char*>(input.data()))};
    DATA_BLOB out{};
    BOOL ok = op == platform::SealOp::Protect
                  ? CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr,
                                     CRYPTPROTECT_UI_FORBIDDEN, &out)
                  : CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr,
                                       CRYPTPROTECT_UI_FORBIDDEN, &out);
    if (!ok) return std::unexpected(errorText(GetLastError()));
    LocalMemory<BYTE> owned(out.pbData);
    return std::string(reinterpret_cast<const char*>(owned.get()), out.cbData);
  }
};

}  // namespace

std::unique_ptr<platform::Sealer> makeSealer() { return std::make_unique<DpapiSealer>(); }

}  // namespace pemra::win32
