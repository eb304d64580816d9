// The badge image computed the direct way: every emblem read goes through the
// 16-bit premultiplied colour query of the straight picture, and each count
// disc looks at every pixel of the image. The shipped rendering must match it
// bit for bit; the benchmark measures against it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "badge/badge_render.h"
#include "badge/digit_glyphs.h"
#include "badge/logo.h"

namespace pemra::reference {

struct Query16 {
  std::uint32_t r = 0, g = 0, b = 0, a = 0;
};

inline Query16 colourAt(const RgbaImage& img, int x, int y) {
  if (x < 0 || y < 0 || x >= img.width || y >= img.height) return {};
  const std::uint8_t* p = &img.rgba[4 * (static_cast<std::size_t>(y) * img.width + x)];
  return {premultiplied16(p[0], p[3]), premultiplied16(p[1], p[3]), premultiplied16(p[2], p[3]),
          p[3] * 257u};
}

inline std::uint8_t* pixel(BadgeImage& img, int S, int x, int y) {
  return &img[4 * (static_cast<std::size_t>(x) + static_cast<std::size_t>(S) * y)];
}

inline void emblem(BadgeImage& img, int S, const RgbaImage& pic, const LogoCrop& crop) {
  const int cw = crop.width(), ch = crop.height();
  const double R = S * 0.5 - 0.5;
  for (int y = 0; y < S; ++y) {
    for (int x = 0; x < S; ++x) {
      const double dx = x + 0.5 - S * 0.5, dy = y + 0.5 - S * 0.5;
      const double d2 = dx * dx + dy * dy;
      if (d2 > R * R) continue;
      double cov = R - d2 / R;
      if (cov >= 1) cov = 1;
      if (cov < 0) continue;
      int sx0 = static_cast<int>(static_cast<double>(x) / S * cw);
      int sx1 = static_cast<int>(static_cast<double>(x + 1) / S * cw + 0.9999);
      if (sx1 <= sx0) sx1 = sx0 + 1;
      int sy0 = static_cast<int>(static_cast<double>(y) / S * ch);
      int sy1 = static_cast<int>(static_cast<double>(y + 1) / S * ch + 0.9999);
      if (sy1 <= sy0) sy1 = sy0 + 1;
      int count = 0;
      double sumA = 0, sumR = 0, sumG = 0, sumB = 0;
      for (int sy = sy0; sy < sy1; ++sy) {
        for (int sx = sx0; sx < sx1; ++sx) {
          Query16 q = colourAt(pic, std::min(crop.minX + sx, crop.maxX - 1),
                               std::min(crop.minY + sy, crop.maxY - 1));
          const double a = (q.a >> 8) / 255.0;
          ++count;
          sumA += a;
          sumR += (q.r >> 8) * a;
          sumG += (q.g >> 8) * a;
          sumB += (q.b >> 8) * a;
        }
      }
      if (count == 0) continue;
      const double aL = sumA / count * cov, aB = 0.3 * cov;
      const double aO = (1 - aL) * aB + aL;
      if (aO <= 0.001) continue;
      const double w = aB * 255 * (1 - aL);
      const int alpha = static_cast<int>(aO * 255);
      std::uint8_t* px = pixel(img, S, x, y);
      px[0] = static_cast<std::uint8_t>(std::min(static_cast<int>((sumB / count + w) / aO), alpha));
      px[1] = static_cast<std::uint8_t>(std::min(static_cast<int>((sumG / count + w) / aO), alpha));
      px[2] = static_cast<std::uint8_t>(std::min(static_cast<int>((sumR / count + w) / aO), alpha));
      px[3] = static_cast<std::uint8_t>(alpha);
    }
  }
}

inline void digits(BadgeImage& img, int S, const std::string& text, int cx, int cy, int dot) {
  const int n = static_cast<int>(text.size());
  int x = cx - (n + n * 5 * dot - 1) / 2;
  const int top = cy - (7 * dot) / 2;
  for (char c : text) {
    if (const DigitGlyph* glyph = digitGlyph(c))
      for (int j = 0; j < 7; ++j)
        for (int k = 0; k < 5; ++k)
          for (int l = 0; l < dot; ++l)
            for (int m = 0; m < dot; ++m) {
              const int px = x + dot * k + m, py = top + dot * j + l;
              if ((*glyph)[j][k] != '1' || px < 0 || py < 0 || px >= S || py >= S) continue;
              std::fill_n(pixel(img, S, px, py), 4, std::uint8_t{255});
            }
    x += 5 * dot + 1;
  }
}

inline void disc(BadgeImage& img, int S, const std::string& text, int dot, double cx, double cy,
                 double r, double red, double green, double blue) {
  for (int y = 0; y < S; ++y) {
    for (int x = 0; x < S; ++x) {
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      const double d2 = dx * dx + dy * dy;
      if (d2 > r * r) continue;
      double cover = r - d2 / r;
      if (cover >= 1) cover = 1;
      if (cover < 0) continue;
      std::uint8_t* px = pixel(img, S, x, y);
      px[0] = static_cast<std::uint8_t>(cover * blue);
      px[1] = static_cast<std::uint8_t>(cover * green);
      px[2] = static_cast<std::uint8_t>(cover * red);
      px[3] = std::max(px[3], static_cast<std::uint8_t>(cover * 255));
    }
  }
  if (!text.empty()) digits(img, S, text, static_cast<int>(cx), static_cast<int>(cy), dot);
}

inline BadgeImage badge(const RgbaImage& pic, const LogoCrop& crop, int S, int p, int q) {
  BadgeImage img(static_cast<std::size_t>(S) * S * 4, 0);
  emblem(img, S, pic, crop);
  if (p > 0) disc(img, S, fmtCount(p), 2, S - 12, 12, 11, 229, 57, 57);
  if (q > 0 && p > 0) disc(img, S, fmtCount(q), 1, 11, S - 12, 9.5, 245, 159, 0);
  if (q > 0 && p == 0) disc(img, S, fmtCount(q), 2, S - 12, 12, 11, 245, 159, 0);
  return img;
}

}  // namespace pemra::reference
