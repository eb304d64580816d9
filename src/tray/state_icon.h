// The tray icon of a portal state: the program's own .ico with the state's
// mark laid over the lower right corner of every picture. Both back ends are
// handed the result like the plain icon, through Tray::setIcon.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "badge/marks.h"

namespace pemra {

// The mark fills this share of a picture's side, from its lower right corner.
inline constexpr double kIconMarkShare = 0.62;

// A new .ico of the same pictures (as PNG) with the mark; pictures that are
// not PNG are left out. Bytes that are not an .ico, or hold no PNG picture,
// give an empty result.
std::vector<std::uint8_t> markedIcon(std::span<const std::uint8_t> ico, StateMark mark);

}  // namespace pemra
