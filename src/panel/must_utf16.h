// Texts for the window system: UTF-16 with a terminating zero unit (the
// string's own), or absent when the text holds U+0000 and cannot be passed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pemra {

std::optional<std::u16string> mustUTF16(std::string_view text);

}  // namespace pemra
