// How the glass layer is computed fast without changing a single bit.
//
// With qx and qy the distances of a pixel beyond the straight part of the
// card (cardSDF), the distance splits into four cases, each computed with the
// very operations cardSDF performs, so the doubles come out identical:
//   qx <= 0, qy <= 0   d = max(qx, qy) - r exactly; with r >= 1 this is <= -1,
//                      so the whole inner part of a row is fully covered;
//   qx > 0,  qy <= 0   d depends on the column only (side bands);
//   qx <= 0, qy > 0    d depends on the row only (top and bottom bands);
//   qx > 0,  qy > 0    the corner squares: a cheap bound on qx^4 + qy^4 settles
//                      every pixel that is clearly inside (d <= -1) or clearly
//                      outside (d > 0); only the thin ring between needs pow.
// Rows of the body are all alike, so one template row is copied. A row that
// lies within a pixel of two cards' boxes takes the plain per-pixel path.
#include "panel/glass.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace pemra {
namespace {

constexpr std::uint32_t kAccentPixel = 154u | 82u << 8 | 9u << 16 | 235u << 24;
constexpr std::uint32_t kBandPixel = 195u | 183u << 8 | 169u << 16 | 195u << 24;
constexpr std::int16_t kOut = -1;

struct colour {
  double r, g, b;
};

colour colourAt(int dy, const UiMetrics& m) {
  if (dy < m.headH) {
    double l = static_cast<double>(dy) / m.headH;
    return {10 - 10 * l, 90 - 7 * l, 168 - 17 * l};
  }
  return {255, 255, 255};
}

std::uint32_t glassPixel(const colour& c, int a) {
  double f = a / 255.0;
  auto b = static_cast<std::uint32_t>(static_cast<int>(c.b * f));
  auto g = static_cast<std::uint32_t>(static_cast<int>(c.g * f));
  auto r = static_cast<std::uint32_t>(static_cast<int>(c.r * f));
  return b | g << 8 | r << 16 | static_cast<std::uint32_t>(a) << 24;
}

// Alpha of a pixel at distance d, or kOut when it does not belong to the card.
std::int16_t alphaAt(double d) {
  if (d > 0) return kOut;
  return static_cast<std::int16_t>(d <= -1 ? 217 : static_cast<int>(-d * 217));
}

double cornerDistance(double qx, double qy, double r) {
  return std::pow(std::pow(qx, 4.0) + std::pow(qy, 4.0), 0.25) + 0.0 - r;
}

bool inBand(const glassCard& c, const hoverState& hover, const UiMetrics& m, int dy) {
  return hover.row >= 0 && c.key == hover.key && hover.row * m.rowH + m.headH + 2 <= dy &&
         dy < m.headH + m.rowH * (hover.row + 1) - 2;
}

std::uint32_t bandPixel(int x, const UiMetrics& m) {
  return x < m.cardPad ? kAccentPixel : kBandPixel;
}

void storeRow(std::uint8_t* dst, const std::uint32_t* row, int w) {
  std::memcpy(dst, row, static_cast<std::size_t>(w) * 4);
}

// Per-column facts shared by every card: they all have the same width and radius.
struct columns {
  std::vector<double> qx;
  std::vector<std::int16_t> sideAlpha;  // where qx > 0 and qy <= 0
  int xa = 0, xb = -1;                  // qx <= 0 exactly on xa..xb
  bool contiguous = true;
  std::vector<int> edges;              // every column outside xa..xb
  bool innerFull = false;              // every qx, qy <= 0 pixel has alpha 217
  std::vector<std::int16_t> midAlpha;  // a row with qy <= 0 (valid when innerFull)
  std::vector<std::uint32_t> bodyRow;  // its pixels in the body colour
};

columns makeColumns(int w, const UiMetrics& m) {
  columns c;
  double r = m.cornerR;
  double cx = m.cardW * 0.5;
  double hx = m.cardW * 0.5 - r;
  c.qx.resize(w);
  c.sideAlpha.assign(w, kOut);
  int first = -1, last = -2, count = 0;
  for (int x = 0; x < w; ++x) {
    double qx = std::abs(static_cast<double>(x) - cx) - hx;
    c.qx[x] = qx;
    if (qx <= 0) {
      if (first < 0) first = x;
      last = x;
      ++count;
    } else {
      c.sideAlpha[x] = alphaAt(std::pow(std::pow(qx, 4.0) + 0.0, 0.25) + 0.0 - r);
    }
  }
  if (first >= 0) {
    c.xa = first;
    c.xb = last;
    c.contiguous = count == last - first + 1;
  }
  for (int x = 0; x < w; ++x)
    if (x < c.xa || x > c.xb) c.edges.push_back(x);
  c.innerFull = -r <= -1;
  if (c.innerFull && c.contiguous) {
    c.midAlpha = c.sideAlpha;
    for (int x = c.xa; x <= c.xb; ++x) c.midAlpha[x] = 217;
    c.bodyRow.resize(w);
    colour white{255, 255, 255};
    std::uint32_t full = glassPixel(white, 217);
    for (int x = 0; x < w; ++x) {
      std::int16_t a = c.midAlpha[x];
      c.bodyRow[x] = a == 217 ? full : a < 0 ? 0 : glassPixel(white, a);
    }
  }
  return c;
}

// One row of the image where only card c can own pixels. The inner run
// (qx <= 0) has one alpha for the whole row; only the columns beyond it are
// looked at one by one.
void cardRow(std::uint8_t* dst, int w, int y, const glassCard& card, const columns& cols,
             const UiMetrics& m, const hoverState& hover, std::vector<std::int16_t>& alpha,
             std::vector<std::uint32_t>& row) {
  double r = m.cornerR;
  double cy = (card.top + (card.top + card.h)) * 0.5;
  double hy = card.h * 0.5 - r;
  double qy = std::abs(static_cast<double>(y) - cy) - hy;
  int dy = y - card.top;
  bool band = inBand(card, hover, m, dy);
  bool body = dy >= m.headH;
  if (qy <= 0 && cols.innerFull && body && !band) {
    storeRow(dst, cols.bodyRow.data(), w);
    return;
  }

  const std::vector<int>& edges = cols.edges;
  // Alpha of the inner run, and of each column outside it.
  std::int16_t inner;
  bool innerUniform = true;
  if (qy <= 0) {
    inner = 217;
    innerUniform = cols.innerFull;
    for (int x : edges) {
      alpha[x] = cols.sideAlpha[x];
    }
    if (!innerUniform)
      for (int x = cols.xa; x <= cols.xb; ++x) alpha[x] = alphaAt(std::max(cols.qx[x], qy) - r);
  } else {
    inner = alphaAt(std::pow(0.0 + std::pow(qy, 4.0), 0.25) + 0.0 - r);
    // Clear answers in the corners come from a bound with a wide margin; the
    // exact formula decides everything near the thresholds.
    bool bounded = r >= 2;
    double qy2 = qy * qy;
    double qy4 = qy2 * qy2;
    double full4 = (r - 1) * (r - 1) * (r - 1) * (r - 1) * (1 - 1e-9);
    double out4 = r * r * r * r * (1 + 1e-9);
    for (int x : edges) {
      double qx = cols.qx[x];
      if (bounded) {
        double qx2 = qx * qx;
        double s4 = qx2 * qx2 + qy4;
        if (s4 < full4) {
          alpha[x] = 217;
          continue;
        }
        if (s4 > out4) {
          alpha[x] = kOut;
          continue;
        }
      }
      alpha[x] = alphaAt(cornerDistance(qx, qy, r));
    }
  }

  colour c = colourAt(dy, m);
  std::uint32_t full = glassPixel(c, 217);
  auto pixelOf = [&](std::int16_t v) -> std::uint32_t {
    return v == 217 ? full : v < 0 ? 0 : glassPixel(c, v);
  };
  auto alphaAtColumn = [&](int x) -> std::int16_t {
    return x >= cols.xa && x <= cols.xb && innerUniform ? inner : alpha[x];
  };
  for (int x : edges) {
    row[x] = pixelOf(alpha[x]);
  }
  if (cols.xa <= cols.xb) {
    if (innerUniform) {
      std::fill(row.begin() + cols.xa, row.begin() + cols.xb + 1, pixelOf(inner));
    } else {
      for (int x = cols.xa; x <= cols.xb; ++x) row[x] = pixelOf(alpha[x]);
    }
  }
  if (band) {
    int hi = std::min(w, m.cardW - 4);
    if (innerUniform && inner >= 0) {
      // Inside the inner run every pixel belongs to the card.
      int lo = std::max(5, cols.xa), top = std::min(hi - 1, cols.xb);
      int split = std::clamp(m.cardPad, lo, top + 1);
      if (lo <= top) {
        std::fill(row.begin() + lo, row.begin() + split, kAccentPixel);
        std::fill(row.begin() + split, row.begin() + top + 1, kBandPixel);
      }
      for (int x : edges)
        if (x >= 5 && x < hi && alpha[x] >= 0) row[x] = bandPixel(x, m);
    } else {
      for (int x = 5; x < hi; ++x)
        if (alphaAtColumn(x) >= 0) row[x] = bandPixel(x, m);
    }
  }
  storeRow(dst, row.data(), w);
}

// A row near two cards: every pixel tries the cards in order.
void plainRow(std::uint8_t* dst, int w, int y, std::span<const glassCard> cards, const UiMetrics& m,
              const hoverState& hover, std::vector<std::uint32_t>& row) {
  for (int x = 0; x < w; ++x) {
    std::uint32_t px = 0;
    for (const auto& card : cards) {
      double d = cardSDF(m, card.top, card.h, x, y);
      if (d > 0) continue;
      int dy = y - card.top;
      if (inBand(card, hover, m, dy) && 4 < x && x < m.cardW - 4) {
        px = bandPixel(x, m);
      } else {
        px = glassPixel(colourAt(dy, m), alphaAt(d));
      }
      break;
    }
    row[x] = px;
  }
  storeRow(dst, row.data(), w);
}

}  // namespace

int glassAlpha(double d) { return alphaAt(d); }

double cardSDF(const UiMetrics& m, int top, int h, double px, double py) {
  double r = m.cornerR;
  double cx = m.cardW * 0.5;
  double hx = m.cardW * 0.5 - r;
  double cy = (top + (top + h)) * 0.5;
  double hy = h * 0.5 - r;
  double qx = std::abs(px - cx) - hx;
  double qy = std::abs(py - cy) - hy;
  double outside =
      std::pow(std::pow(std::max(qx, 0.0), 4.0) + std::pow(std::max(qy, 0.0), 4.0), 0.25);
  double inside = std::min(std::max(qx, qy), 0.0);
  return outside + inside - r;
}

void redrawGlass(std::span<std::uint8_t> image, int w, int h, std::span<const glassCard> cards,
                 const UiMetrics& m, const hoverState& hover) {
  if (w < 1 || h < 1 || image.size() < static_cast<std::size_t>(w) * h * 4) return;
  columns cols = makeColumns(w, m);
  std::vector<std::int16_t> alpha(w);
  std::vector<std::uint32_t> row(w);
  const std::size_t stride = static_cast<std::size_t>(w) * 4;
  for (int y = 0; y < h; ++y) {
    std::uint8_t* dst = image.data() + stride * y;
    // A pixel more than one row outside a card's box is well outside the card.
    const glassCard* only = nullptr;
    int near = 0;
    for (const auto& c : cards) {
      if (y >= c.top - 1 && y <= c.top + c.h + 1) {
        if (near++ == 0) only = &c;
      }
    }
    if (near == 0) {
      std::memset(dst, 0, stride);
    } else if (near == 1 && cols.contiguous) {
      cardRow(dst, w, y, *only, cols, m, hover, alpha, row);
    } else {
      plainRow(dst, w, y, cards, m, hover, row);
    }
  }
}

void alphaRepair(std::span<std::uint8_t> image, std::span<const std::uint8_t> glass) {
  std::size_t n = std::min(image.size(), glass.size()) / 4;
  std::uint8_t* p = image.data();
  const std::uint8_t* g = glass.data();
  for (std::size_t i = 0; i < n; ++i, p += 4, g += 4) {
    std::uint32_t pv, gv;
    std::memcpy(&pv, p, 4);
    std::memcpy(&gv, g, 4);
    std::uint32_t out = ((pv ^ gv) & 0x00FFFFFFu) ? (pv | 0xFF000000u) : gv;
    std::memcpy(p, &out, 4);
  }
}

void redrawContrast(std::span<std::uint8_t> image, int w, int h, std::span<const glassCard> cards,
                    const UiMetrics& m, const hoverState& hover,
                    const platform::ContrastColours& hc) {
  auto pixel = [](platform::Rgb c, int a) {
    return static_cast<std::uint32_t>(c.b * a / 255) |
           static_cast<std::uint32_t>(c.g * a / 255) << 8 |
           static_cast<std::uint32_t>(c.r * a / 255) << 16 | static_cast<std::uint32_t>(a) << 24;
  };
  for (int y = 0; y < h; ++y) {
    std::uint8_t* dst = image.data() + 4 * static_cast<std::size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      std::uint32_t px = 0;
      for (const auto& c : cards) {
        const double d = cardSDF(m, c.top, c.h, x, y);
        if (d > 0) continue;
        // Opaque inside, the same one-pixel soft edge as the glass outside it.
        const int a = d <= -1 ? 255 : static_cast<int>(-d * 255);
        const int dy = y - c.top;
        platform::Rgb colour = dy < m.headH ? hc.highlight : hc.window;
        if (d > -3) colour = hc.windowText;  // the frame, two pixels inside the edge
        // The row under the mouse: framed in the highlight colour, with the
        // accent bar at its left, so the text keeps the window's colours.
        if (inBand(c, hover, m, dy) && 4 < x && x < m.cardW - 4) {
          const int top = c.top + m.headH + 2 + hover.row * m.rowH;
          const int bottom = c.top + m.headH + m.rowH * (hover.row + 1) - 3;
          if (x < m.cardPad || x < 7 || x > m.cardW - 7 || y < top + 2 || y > bottom - 2)
            colour = hc.highlight;
        }
        px = pixel(colour, a);
        break;
      }
      std::memcpy(dst + 4 * static_cast<std::size_t>(x), &px, 4);
    }
  }
}

void drawFocusRing(std::span<std::uint8_t> image, int w, int h, rect r, const UiMetrics& m) {
  const int outer = std::max(2, static_cast<int>(2 * m.uiScale + 0.5));
  auto put = [&](int x, int y, std::uint8_t v) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    std::uint8_t* p = &image[4 * (static_cast<std::size_t>(y) * w + x)];
    p[0] = p[1] = p[2] = v;
    p[3] = 255;
  };
  for (int y = r.Top; y <= r.Bottom; ++y)
    for (int x = r.Left; x <= r.Right; ++x) {
      const int d = std::min({x - r.Left, r.Right - x, y - r.Top, r.Bottom - y});
      if (d < outer) {
        put(x, y, 0x1A);
      } else if (d == outer) {
        put(x, y, 0xFF);
      }
    }
}

}  // namespace pemra
