// UTF-8 helpers. Texts inside the program are UTF-8; the window system of
// Windows wants UTF-16, and cuts shown to the user count code points, never bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pemra {

// Replaces every ill-formed byte sequence by U+FFFD, so the result is valid UTF-8.
std::string sanitizeUtf8(std::string_view s);
bool isValidUtf8(std::string_view s);

std::u16string utf8ToUtf16(std::string_view s);
std::string utf16ToUtf8(std::u16string_view s);

std::size_t codePointCount(std::string_view s);

// The text when it has at most n code points, else its first n - 1 code points and "…".
std::string runeCut(std::string_view s, std::size_t n);

// Removes ASCII white space (and the other Unicode white space the portal may send) at both ends.
std::string trimSpace(std::string_view s);

std::string toLowerAscii(std::string_view s);

}  // namespace pemra
