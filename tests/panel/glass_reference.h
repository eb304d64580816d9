// The glass layer and the alpha repair computed the direct way: every pixel,
// every card in order, three powers per distance. The shipped code must match
// it bit for bit; the benchmark measures against it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include "context/metrics.h"
#include "panel/glass.h"

namespace pemra::reference {

inline double sdf(const UiMetrics& m, int top, int h, double px, double py) {
  double r = m.cornerR;
  double cx = m.cardW * 0.5, hx = m.cardW * 0.5 - r;
  double cy = (top + (top + h)) * 0.5, hy = h * 0.5 - r;
  double qx = std::abs(px - cx) - hx, qy = std::abs(py - cy) - hy;
  double outside =
      std::pow(std::pow(std::max(qx, 0.0), 4.0) + std::pow(std::max(qy, 0.0), 4.0), 0.25);
  double inside = std::min(std::max(qx, qy), 0.0);
  return outside + inside - r;
}

inline void glass(std::span<std::uint8_t> img, int w, int h, std::span<const glassCard> cards,
                  const UiMetrics& m, const hoverState& hover) {
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &img[4 * (static_cast<std::size_t>(x) + static_cast<std::size_t>(w) * y)];
      const glassCard* card = nullptr;
      double d = 0;
      for (const auto& c : cards) {
        d = sdf(m, c.top, c.h, x, y);
        if (d <= 0) {
          card = &c;
          break;
        }
      }
      if (!card) {
        p[0] = p[1] = p[2] = p[3] = 0;
        continue;
      }
      int a = d <= -1 ? 217 : static_cast<int>(-d * 217);
      int dy = y - card->top;
      if (hover.row >= 0 && card->key == hover.key && hover.row * m.rowH + m.headH + 2 <= dy &&
          dy < m.headH + m.rowH * (hover.row + 1) - 2 && 4 < x && x < m.cardW - 4) {
        if (x < m.cardPad) {
          p[0] = 154, p[1] = 82, p[2] = 9, p[3] = 235;
        } else {
          p[0] = 195, p[1] = 183, p[2] = 169, p[3] = 195;
        }
        continue;
      }
      double r = 255, g = 255, b = 255;
      if (dy < m.headH) {
        double l = static_cast<double>(dy) / m.headH;
        r = 10 - 10 * l, g = 90 - 7 * l, b = 168 - 17 * l;
      }
      p[0] = static_cast<std::uint8_t>(static_cast<int>(b * (a / 255.0)));
      p[1] = static_cast<std::uint8_t>(static_cast<int>(g * (a / 255.0)));
      p[2] = static_cast<std::uint8_t>(static_cast<int>(r * (a / 255.0)));
      p[3] = static_cast<std::uint8_t>(a);
    }
  }
}

inline void repair(std::span<std::uint8_t> img, std::span<const std::uint8_t> glass) {
  for (std::size_t i = 0; i + 3 < img.size(); i += 4) {
    if (img[i] == glass[i] && img[i + 1] == glass[i + 1] && img[i + 2] == glass[i + 2]) {
      for (int k = 0; k < 4; ++k) img[i + k] = glass[i + k];
    } else {
      img[i + 3] = 255;
    }
  }
}

}  // namespace pemra::reference
