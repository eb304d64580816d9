#include "panel/must_utf16.h"

#include "util/utf.h"

namespace pemra {

std::optional<std::u16string> mustUTF16(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  return utf8ToUtf16(text);
}

}  // namespace pemra
