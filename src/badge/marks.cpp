#include "badge/marks.h"

#include <algorithm>
#include <cmath>

namespace pemra {
namespace {

struct Paint {
  double r = 0, g = 0, b = 0, a = 0;  // straight colour bytes, alpha 0..1
};

constexpr Paint kNone{};
constexpr Paint kAmberEdge{122, 75, 0, 1};
constexpr Paint kAmber{255, 194, 26, 1};
constexpr Paint kInk{59, 38, 0, 1};
constexpr Paint kRim{242, 242, 242, 1};
constexpr Paint kGrey{107, 114, 128, 1};
constexpr Paint kWhite{255, 255, 255, 1};

// Which side of the line a to b the point lies on.
double side(double ax, double ay, double bx, double by, double px, double py) {
  return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

bool inTriangle(double u, double v, double inset) {
  // Apex at the top, base at the bottom, in the unit square.
  const double ax = 0.5, ay = 0.04 + 2 * inset, bx = 0.02 + 1.7 * inset, by = 0.94 - inset,
               cx = 0.98 - 1.7 * inset, cy = 0.94 - inset;
  const double d1 = side(ax, ay, bx, by, u, v), d2 = side(bx, by, cx, cy, u, v),
               d3 = side(cx, cy, ax, ay, u, v);
  const bool neg = d1 < 0 || d2 < 0 || d3<0, pos = d1> 0 || d2 > 0 || d3 > 0;
  return !(neg && pos);
}

bool inDisc(double u, double v, double cx, double cy, double r) {
  return (u - cx) * (u - cx) + (v - cy) * (v - cy) <= r * r;
}

// The mark's paint at (u, v) of the unit square, topmost shape first.
Paint paintAt(StateMark mark, double u, double v) {
  if (mark == StateMark::Warning) {
    if (!inTriangle(u, v, 0)) return kNone;
    const bool bar = u >= 0.44 && u <= 0.56 && v >= 0.34 && v <= 0.66;
    if (bar || inDisc(u, v, 0.5, 0.79, 0.065)) return kInk;
    return inTriangle(u, v, 0.06) ? kAmber : kAmberEdge;
  }
  if (mark == StateMark::Offline) {
    if (!inDisc(u, v, 0.5, 0.5, 0.48)) return kNone;
    if (u >= 0.27 && u <= 0.73 && v >= 0.44 && v <= 0.56) return kWhite;
    return inDisc(u, v, 0.5, 0.5, 0.40) ? kGrey : kRim;
  }
  return kNone;
}

}  // namespace

void drawStateMark(std::span<std::uint8_t> image, int w, int h, StateMark mark, double x, double y,
                   double sideLen) {
  if (mark == StateMark::None || sideLen <= 0) return;
  constexpr int kSub = 4;  // samples per pixel and axis, for soft edges
  const int x0 = std::max(0, static_cast<int>(std::floor(x)));
  const int y0 = std::max(0, static_cast<int>(std::floor(y)));
  const int x1 = std::min(w, static_cast<int>(std::ceil(x + sideLen)));
  const int y1 = std::min(h, static_cast<int>(std::ceil(y + sideLen)));
  for (int py = y0; py < y1; ++py) {
    for (int px = x0; px < x1; ++px) {
      double sr = 0, sg = 0, sb = 0, sa = 0;
      for (int j = 0; j < kSub; ++j) {
        for (int i = 0; i < kSub; ++i) {
          const double u = (px + (i + 0.5) / kSub - x) / sideLen;
          const double v = (py + (j + 0.5) / kSub - y) / sideLen;
          if (u < 0 || u > 1 || v < 0 || v > 1) continue;
          const Paint p = paintAt(mark, u, v);
          sr += p.r * p.a;
          sg += p.g * p.a;
          sb += p.b * p.a;
          sa += p.a;
        }
      }
      if (sa <= 0) continue;
      constexpr double n = kSub * kSub;
      const double a = sa / n;  // the mark's cover of this pixel
      std::uint8_t* d = &image[4 * (static_cast<std::size_t>(py) * w + px)];
      // Source over, premultiplied on both sides.
      auto over = [&](double src, std::uint8_t dst) {
        return static_cast<std::uint8_t>(std::lround(std::min(255.0, src / n + dst * (1 - a))));
      };
      d[0] = over(sb, d[0]);
      d[1] = over(sg, d[1]);
      d[2] = over(sr, d[2]);
      d[3] = static_cast<std::uint8_t>(std::lround(std::min(255.0, a * 255 + d[3] * (1 - a))));
    }
  }
}

}  // namespace pemra
