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

// The longest start of s of at most maxBytes bytes that ends at a code point
// boundary, so that a byte limit never leaves half a UTF-8 sequence.
std::string_view cutAtCodePoint(std::string_view s, std::size_t maxBytes);

// A text from outside (the portal) as it may be drawn on one line: ill-formed
// bytes become U+FFFD; tab and line breaks (CR, LF, CR LF, VT, FF, NEL, U+2028,
// U+2029) become one blank each; the other C0 and C1 controls and DEL are
// dropped, and so are the bidirectional embeddings, overrides, isolates and
// marks (U+202A-U+202E, U+2066-U+2069, U+200E, U+200F, U+061C), so that the
// text cannot reorder or hide what is drawn around it. U+0000 stays: the
// window system is never given a text that holds it (mustUTF16), so such a
// text is not drawn at all.
std::string displayLine(std::string_view s);
// The same for a text drawn on several lines: line breaks become "\n".
std::string displayLines(std::string_view s);

// s for one log entry: line breaks and every other control character (C0, DEL,
// C1, U+2028, U+2029 and the bidirectional controls above) are written as
// escapes ("\n", "\r", "\t", else "\u" and four hex digits), so that the text
// cannot start a line of its own. Everything else, ill-formed bytes
// included, stays as it is.
std::string escapeControls(std::string_view s);

// Removes ASCII white space (and the other Unicode white space the portal may send) at both ends.
std::string trimSpace(std::string_view s);

std::string toLowerAscii(std::string_view s);

}  // namespace pemra
