// One line of text laid out with Pango in the back end's font. Implements no
// interface of its own: the text line that TextRenderer and the pop-up menu
// draw, placed the way the Windows text call places it: left or centred, top
// or vertically centred (single line only), cut with an ellipsis at the end
// when asked, clipped to the rectangle.
#pragma once

#include <cairo.h>

#include <string>

#include "platform/geometry.h"
#include "platform/text.h"

namespace pemra::linux_backend {

inline constexpr char kFontFamily[] = "Noto Sans CJK SC";

// Paints utf8 with the context's current source; the context's clip and path
// are left as they were.
void paintTextLine(cairo_t* cr, const std::string& utf8, const platform::Font& font, const rect& r,
                   unsigned flags);

// The width and height in pixels that the text takes on one line.
struct TextSize {
  int width = 0, height = 0;
};
TextSize measureTextLine(cairo_t* cr, const std::string& utf8, const platform::Font& font);

// The loaded font that text in font is drawn with: the same for every
// thread, and bold shares the regular one (for tests).
const void* faceFor(const platform::Font& font);

// The em size in pixels for a font height: negative is the character height,
// positive the cell height (ascent plus descent), zero the default.
double emPixels(int height);

}  // namespace pemra::linux_backend
