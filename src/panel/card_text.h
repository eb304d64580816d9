// What is drawn on top of a card's glass: the heading, the count pill, the
// close cross, up to six rows with their chevrons and the footer, each with
// its font, colour, rectangle and flags; and the card's click rectangles.
// Pure geometry: the drawing itself goes through the platform's text renderer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "context/metrics.h"
#include "platform/geometry.h"
#include "platform/screen.h"
#include "platform/text.h"

namespace pemra {

// The fonts of one drawing, in this order (index = position in panelFonts).
enum fontId { titleFont = 0, rowFont, smallFont, glyphFont, pillFont };
std::vector<platform::Font> panelFonts(const UiMetrics& m);

// The colours of a card's text layer: the glass look's unless told otherwise.
struct cardColours {
  platform::Rgb heading{0xFF, 0xFF, 0xFF};
  platform::Rgb pillFill{0xEA, 0xF3, 0xFF};
  platform::Rgb pillText{0x0A, 0x5A, 0xA8};
  platform::Rgb close{0xE2, 0xEE, 0xFC};
  platform::Rgb rowTitle{0x16, 0x23, 0x3A};
  platform::Rgb rowSub{0x5C, 0x68, 0x7A};
  platform::Rgb chevron{0xB6, 0xC0, 0xCE};
  platform::Rgb footer{0x7A, 0x86, 0x96};
};
// The text colours over the high-contrast surface (redrawContrast): the
// heading line in the highlight's colours, the body in the window's.
cardColours contrastCardColours(const platform::ContrastColours& hc);

// What redraw copies out of a section under secMu.
struct cardSnapshot {
  std::string key, title, badge;
  std::vector<std::string> titles, subs;
  std::string footer;
  int top = 0, h = 0;
};

// One step of a card's text layer, in drawing order. A fill is the pill's
// rounded rectangle (corner ellipse 10 x 10); every other step is a text.
struct textStep {
  bool fill = false;
  fontId font = titleFont;
  std::string text;
  rect r;
  unsigned flags = 0;
  platform::Rgb colour;
};

struct cardLayer {
  std::vector<textStep> steps;
  std::vector<rect> hit;  // one per drawn row
  rect closeR;
};

// The pill's rectangle for a heading and a count, or absent without a count.
std::optional<rect> pillRect(const cardSnapshot& card, const UiMetrics& m);
// The footer line: the section's own, or the count of rows left out.
std::string footerText(const cardSnapshot& card);
cardLayer layoutCardText(const cardSnapshot& card, const UiMetrics& m,
                         const cardColours& colours = {});

}  // namespace pemra
