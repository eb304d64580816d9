// The 5 x 7 dot glyphs of the badge's counts. Only the ten digits have one.
#pragma once

#include <array>
#include <string_view>

namespace pemra {

// Seven rows of five dots, top row first, leftmost dot first; '1' is a dot.
using DigitGlyph = std::array<std::string_view, 7>;

// The glyph of a character, or null when it has none.
const DigitGlyph* digitGlyph(char c);

}  // namespace pemra
