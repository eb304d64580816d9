// Screen and image geometry shared by the core and every back end: integer
// pixels, rectangles with both edges included when testing a point.
#pragma once

#include <cstdint>

namespace pemra {

struct point {
  std::int32_t X = 0;
  std::int32_t Y = 0;
  friend bool operator==(const point&, const point&) = default;
};

struct rect {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;
  friend bool operator==(const rect&, const rect&) = default;
  bool contains(point p) const {
    return Left <= p.X && p.X <= Right && Top <= p.Y && p.Y <= Bottom;
  }
};

}  // namespace pemra
