// The badge image: the emblem resampled into a soft-edged disc over a
// translucent white backing, and the count discs with dot-glyph digits.
// Images are S x S pixels of blue, green, red, alpha bytes, premultiplied,
// rows top down; every colour byte is at most its alpha byte.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "badge/logo.h"
#include "badge/marks.h"
#include "platform/screen.h"

namespace pemra {

using BadgeImage = std::vector<std::uint8_t>;

// The whole image for the two counts: one allocation, the image itself. A
// state mark other than None stands in for the counts, at the red disc's place;
// paused adds the mark of snoozed pop-ups at the bottom right.
BadgeImage renderBadgeImage(const Logo& logo, int S, int pending, int notices,
                            StateMark mark = StateMark::None, bool paused = false);

// The same, into a zeroed S x S buffer that the caller owns. With high-contrast
// colours the emblem sits on an opaque disc of the window colour ringed in
// the window text colour, and the count discs take the highlight's colours.
void drawBadgeImage(std::span<std::uint8_t> image, const Logo& logo, int S, int pending,
                    int notices, StateMark mark = StateMark::None, bool paused = false,
                    const platform::ContrastColours* hc = nullptr);

// The square the state mark fills: its top left corner and side.
struct MarkSquare {
  double x, y, side;
};
MarkSquare badgeMarkSquare(int S);

// A small slate disc with two white bars: pop-ups are snoozed.
void drawPauseMark(std::span<std::uint8_t> image, int S);

// The emblem disc alone, into a zeroed S x S image.
void drawEmblem(std::span<std::uint8_t> image, int S, const Logo& logo);

// A count disc in the given colour, then the text centred on it in dots of ink.
void drawBadge(std::span<std::uint8_t> image, int S, std::string_view text, int dot, double cx,
               double cy, double r, double red, double green, double blue,
               platform::Rgb ink = {255, 255, 255});

// The text's digits as opaque glyphs of dot x dot pixels centred on (cx, cy).
void drawDigitsS(std::span<std::uint8_t> image, int S, std::string_view text, int cx, int cy,
                 int dot, platform::Rgb ink = {255, 255, 255});

// The count as shown: "99" above 99.
std::string fmtCount(int n);

}  // namespace pemra
