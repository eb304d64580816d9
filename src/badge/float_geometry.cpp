#include "badge/float_geometry.h"

namespace pemra {

namespace {

std::int64_t limit(std::int64_t v, std::int64_t lo, std::int64_t hi) {
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return v;
}

}  // namespace

point clampFloatPos(std::int64_t x, std::int64_t y, const rect& workArea, int size) {
  return {static_cast<std::int32_t>(limit(x, workArea.Left, std::int64_t{workArea.Right} - size)),
          static_cast<std::int32_t>(limit(y, workArea.Top, std::int64_t{workArea.Bottom} - size))};
}

point floatPosIn(std::int64_t savedX, std::int64_t savedY, const rect& workArea, int size) {
  if (savedX != 0 || savedY != 0) return clampFloatPos(savedX, savedY, workArea, size);
  return clampFloatPos(std::int64_t{workArea.Right} - size - 24,
                       std::int64_t{workArea.Bottom} - size - 440, workArea, size);
}

MenuPlace floatMenuPlace(const rect& badge, const rect& workArea, int entries) {
  // 124 px for the four entries of the menu as it first was, 31 px each.
  const int room = 31 * entries;
  if (workArea.Bottom - 4 < badge.Bottom + room) return {{badge.Right, badge.Top - 4}, true};
  return {{badge.Right, badge.Bottom + 4}, false};
}

}  // namespace pemra
