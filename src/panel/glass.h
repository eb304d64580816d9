// The glass layer of the panel image: each card a rounded rectangle with
// superellipse (exponent 4) corners, a blue gradient header band, a
// translucent white body, a one-pixel soft edge and the hover band; and the
// alpha repair that makes text pixels opaque after the renderer has drawn;
// and the plain opaque surface drawn instead while high contrast is on.
//
// The image is 32-bit BGRA, premultiplied, top-down, without row gaps. The
// result is the same, bit for bit, as evaluating cardSDF for every pixel and
// every card in order; only the work is arranged differently (see glass.cpp).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "context/metrics.h"
#include "platform/geometry.h"
#include "platform/screen.h"

namespace pemra {

// What the glass layer needs of one card.
struct glassCard {
  std::string key;
  int top = 0;
  int h = 0;
};

struct hoverState {
  std::string key;  // empty: none
  int row = -1;     // 0, 1, ... a row; -2 the close glyph; -1 none
};

// Signed distance of (px, py) from the edge of the card whose top edge is at
// `top` and whose height is `h`: negative inside. The card spans x = 0 to cardW.
double cardSDF(const UiMetrics& m, int top, int h, double px, double py);

// The alpha of a pixel at distance d from a card's edge: 217 at d <= -1, the
// truncated -d x 217 on the soft edge, -1 when the pixel is outside (d > 0).
int glassAlpha(double d);

// Fills all w x h pixels of image (w * h * 4 bytes) with the glass of the cards.
void redrawGlass(std::span<std::uint8_t> image, int w, int h, std::span<const glassCard> cards,
                 const UiMetrics& m, const hoverState& hover);

// The same cards for high contrast, in place of the glass: opaque, the
// heading band in the highlight colour, the body in the window colour, a
// two-pixel frame in the window text colour and the row under the mouse
// framed in the highlight colour. No translucency, no gradient.
void redrawContrast(std::span<std::uint8_t> image, int w, int h, std::span<const glassCard> cards,
                    const UiMetrics& m, const hoverState& hover,
                    const platform::ContrastColours& hc);
// The keyboard focus ring around r (both edges included): an opaque dark
// outline, 2 px at scale 1, with a one-pixel white line inside it, so that it
// shows on the blue header as on the white body. Pixels outside the image are
// left out.
void drawFocusRing(std::span<std::uint8_t> image, int w, int h, rect r, const UiMetrics& m);

// Where a pixel's colour bytes still equal the glass copy's, the glass pixel
// comes back whole; elsewhere the renderer painted it and its alpha becomes 255.
void alphaRepair(std::span<std::uint8_t> image, std::span<const std::uint8_t> glass);

}  // namespace pemra
