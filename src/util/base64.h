// Standard Base64 (RFC 4648 alphabet with "+" and "/", "=" padding required).
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace pemra {

std::string base64Encode(std::string_view bytes);
// Line feeds and carriage returns inside the text are skipped; anything else
// outside the alphabet, or missing padding, is an error.
std::expected<std::string, std::string> base64Decode(std::string_view text);

}  // namespace pemra
