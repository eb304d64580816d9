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
#include "platform/text.h"

namespace pemra {

// The fonts of one drawing, in this order (index = position in panelFonts).
enum fontId { titleFont = 0, rowFont, smallFont, glyphFont, pillFont };
std::vector<platform::Font> panelFonts(const UiMetrics& m);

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
cardLayer layoutCardText(const cardSnapshot& card, const UiMetrics& m);

}  // namespace pemra
