#include "badge/badge_render.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "badge/digit_glyphs.h"

namespace pemra {

namespace {

std::uint8_t* pixelAt(std::span<std::uint8_t> image, int S, int x, int y) {
  return &image[4 * (static_cast<std::size_t>(x) + static_cast<std::size_t>(S) * y)];
}

// The source span of one badge column (or row) in the crop, at least one pixel.
void sourceSpan(int i, int S, int extent, int& from, int& to) {
  from = static_cast<int>(static_cast<double>(i) / S * extent);
  to = static_cast<int>(static_cast<double>(i + 1) / S * extent + 0.9999);
  if (to <= from) to = from + 1;
}

}  // namespace

void drawEmblem(std::span<std::uint8_t> image, int S, const Logo& logo) {
  const LogoCrop& crop = logo.crop;
  const int cw = crop.width(), ch = crop.height();
  const double R = S * 0.5 - 0.5;
  const double centre = S * 0.5;
  for (int y = 0; y < S; ++y) {
    const double dy = y + 0.5 - centre;
    int sy0, sy1;
    sourceSpan(y, S, ch, sy0, sy1);
    for (int x = 0; x < S; ++x) {
      const double dx = x + 0.5 - centre;
      const double d2 = dx * dx + dy * dy;
      if (d2 > R * R) continue;
      double cov = R - d2 / R;
      if (cov >= 1) cov = 1;
      if (cov < 0) continue;
      int sx0, sx1;
      sourceSpan(x, S, cw, sx0, sx1);
      int count = 0;
      double sumA = 0, sumR = 0, sumG = 0, sumB = 0;
      for (int sy = sy0; sy < sy1; ++sy) {
        const int py = std::min(crop.minY + sy, crop.maxY - 1);
        for (int sx = sx0; sx < sx1; ++sx) {
          const LogoPixel p = logo.img.at(std::min(crop.minX + sx, crop.maxX - 1), py);
          const double a = p.a / 255.0;
          ++count;
          sumA += a;
          sumR += p.r * a;
          sumG += p.g * a;
          sumB += p.b * a;
        }
      }
      if (count == 0) continue;
      const double aL = sumA / count * cov;  // the emblem's cover
      const double aB = 0.3 * cov;           // the white backing
      const double aO = (1 - aL) * aB + aL;
      if (aO <= 0.001) continue;
      const double w = aB * 255 * (1 - aL);
      const int alpha = static_cast<int>(aO * 255);
      // At the rim an opaque emblem gives colours above the alpha byte (and
      // above 255); a premultiplied pixel can never hold more colour than cover.
      auto colour = [&](double sum) {
        return static_cast<std::uint8_t>(std::min(static_cast<int>((sum / count + w) / aO), alpha));
      };
      std::uint8_t* px = pixelAt(image, S, x, y);
      px[0] = colour(sumB);
      px[1] = colour(sumG);
      px[2] = colour(sumR);
      px[3] = static_cast<std::uint8_t>(alpha);
    }
  }
}

void drawBadge(std::span<std::uint8_t> image, int S, std::string_view text, int dot, double cx,
               double cy, double r, double red, double green, double blue, platform::Rgb ink) {
  // Only pixels whose centre can lie within r of the centre are visited.
  const int x0 = std::max(0, static_cast<int>(std::floor(cx - r - 1)));
  const int x1 = std::min(S - 1, static_cast<int>(std::ceil(cx + r)));
  const int y0 = std::max(0, static_cast<int>(std::floor(cy - r - 1)));
  const int y1 = std::min(S - 1, static_cast<int>(std::ceil(cy + r)));
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      const double d2 = dx * dx + dy * dy;
      if (d2 > r * r) continue;
      double cover = r - d2 / r;
      if (cover >= 1) cover = 1;
      if (cover < 0) continue;
      std::uint8_t* px = pixelAt(image, S, x, y);
      px[0] = static_cast<std::uint8_t>(cover * blue);
      px[1] = static_cast<std::uint8_t>(cover * green);
      px[2] = static_cast<std::uint8_t>(cover * red);
      const int a = static_cast<int>(cover * 255);
      if (a > px[3]) px[3] = static_cast<std::uint8_t>(a);
    }
  }
  if (!text.empty())
    drawDigitsS(image, S, text, static_cast<int>(cx), static_cast<int>(cy), dot, ink);
}

void drawDigitsS(std::span<std::uint8_t> image, int S, std::string_view text, int cx, int cy,
                 int dot, platform::Rgb ink) {
  const int n = static_cast<int>(text.size());
  int x = cx - (n + n * 5 * dot - 1) / 2;
  const int top = cy - (7 * dot) / 2;
  for (char c : text) {
    if (const DigitGlyph* glyph = digitGlyph(c)) {
      for (int j = 0; j < 7; ++j) {
        for (int k = 0; k < 5; ++k) {
          if ((*glyph)[j][k] != '1') continue;
          for (int l = 0; l < dot; ++l) {
            for (int m = 0; m < dot; ++m) {
              const int px = x + dot * k + m, py = top + dot * j + l;
              if (px < 0 || py < 0 || px >= S || py >= S) continue;
              std::uint8_t* p = pixelAt(image, S, px, py);
              p[0] = ink.b;
              p[1] = ink.g;
              p[2] = ink.r;
              p[3] = 255;
            }
          }
        }
      }
    }
    x += 5 * dot + 1;
  }
}

std::string fmtCount(int n) { return n > 99 ? "99" : std::to_string(n); }

MarkSquare badgeMarkSquare(int S) {
  // Centred where the red disc is (S - 12, 12), a little larger than it.
  return {S - 25.0, -1.0, 26.0};
}

void drawPauseMark(std::span<std::uint8_t> image, int S) {
  const double c = S - 10.5;
  drawBadge(image, S, "", 1, c, c, 8, 84, 101, 125);
  // Two bars of 2 x 7 pixels, 2 pixels apart, centred on the disc.
  const int top = static_cast<int>(c) - 3;
  for (int bar : {static_cast<int>(c) - 3, static_cast<int>(c) + 1})
    for (int y = top; y < top + 7; ++y)
      for (int x = bar; x < bar + 2; ++x)
        if (x >= 0 && y >= 0 && x < S && y < S) std::fill_n(pixelAt(image, S, x, y), 4, 255);
}

namespace {

// The emblem over an opaque disc of the window colour, ringed two pixels wide
// in the window text colour.
void drawContrastEmblem(std::span<std::uint8_t> image, int S, const Logo& logo,
                        const platform::ContrastColours& hc) {
  std::vector<std::uint8_t> emblem(image.size(), 0);
  drawEmblem(emblem, S, logo);
  const double R = S * 0.5 - 0.5, centre = S * 0.5;
  for (int y = 0; y < S; ++y) {
    for (int x = 0; x < S; ++x) {
      const double dx = x + 0.5 - centre, dy = y + 0.5 - centre;
      const double dist = std::sqrt(dx * dx + dy * dy);
      double cover = R + 0.5 - dist;
      if (cover <= 0) continue;
      if (cover > 1) cover = 1;
      const std::uint8_t* e = pixelAt(emblem, S, x, y);
      std::uint8_t* px = pixelAt(image, S, x, y);
      auto channel = [&](int i, std::uint8_t window, std::uint8_t text) {
        // The ring over everything; inside, the emblem (premultiplied) over the backing.
        const double c = dist > R - 2 ? text : e[i] + (1 - e[3] / 255.0) * window;
        px[i] = static_cast<std::uint8_t>(std::min(255.0, cover * c));
      };
      channel(0, hc.window.b, hc.windowText.b);
      channel(1, hc.window.g, hc.windowText.g);
      channel(2, hc.window.r, hc.windowText.r);
      px[3] = static_cast<std::uint8_t>(cover * 255);
    }
  }
}

}  // namespace

void drawBadgeImage(std::span<std::uint8_t> image, const Logo& logo, int S, int pending,
                    int notices, StateMark mark, bool paused, const platform::ContrastColours* hc) {
  if (hc) {
    drawContrastEmblem(image, S, logo, *hc);
  } else {
    drawEmblem(image, S, logo);
  }
  if (mark != StateMark::None) {
    const MarkSquare q = badgeMarkSquare(S);
    drawStateMark(image, S, S, mark, q.x, q.y, q.side);
  } else {
    // High contrast: every count disc in the highlight's two colours.
    auto disc = [&](int count, int dot, double cx, double cy, double r, double red, double green,
                    double blue) {
      if (hc) {
        drawBadge(image, S, fmtCount(count), dot, cx, cy, r, hc->highlight.r, hc->highlight.g,
                  hc->highlight.b, hc->highlightText);
      } else {
        drawBadge(image, S, fmtCount(count), dot, cx, cy, r, red, green, blue);
      }
    };
    // The discs keep their pixel offsets and radii at every scale; only S grows.
    if (pending > 0) disc(pending, 2, S - 12, 12, 11, 229, 57, 57);
    if (notices > 0 && pending > 0) disc(notices, 1, 11, S - 12, 9.5, 245, 159, 0);
    if (notices > 0 && pending == 0) disc(notices, 2, S - 12, 12, 11, 245, 159, 0);
  }
  if (paused) drawPauseMark(image, S);
}

BadgeImage renderBadgeImage(const Logo& logo, int S, int pending, int notices, StateMark mark,
                            bool paused) {
  BadgeImage image(static_cast<std::size_t>(S) * S * 4, 0);
  drawBadgeImage(image, logo, S, pending, notices, mark, paused);
  return image;
}

}  // namespace pemra
