// Where the badge goes: its place inside a work area, its default place and
// where its menu opens. All in screen pixels; the fixed offsets are not scaled.
#pragma once

#include <cstdint>

#include "platform/geometry.h"

namespace pemra {

// x within [left, right - size] and y within [top, bottom - size]; the upper
// limit is applied last, so it wins when the work area is smaller than the badge.
point clampFloatPos(std::int64_t x, std::int64_t y, const rect& workArea, int size);

// The place for a new badge: the saved one when either coordinate is not 0,
// else 24 px from the right edge and 440 px above the bottom; clamped.
point floatPosIn(std::int64_t savedX, std::int64_t savedY, const rect& workArea, int size);

// The badge menu opens below the badge, right-aligned with it, unless the
// room it needs (31 px an entry: 124 px for four) does not fit above the work
// area's bottom; then above it.
struct MenuPlace {
  point at;          // the menu's right edge and its top (or bottom) edge
  bool bottomAlign;  // at.Y is the menu's bottom edge
};
MenuPlace floatMenuPlace(const rect& badge, const rect& workArea, int entries = 4);

}  // namespace pemra
