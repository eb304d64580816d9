// The system's text renderer: draws single lines of text (and the one filled
// rounded shape the panel needs) into a Surface. It changes only the colour
// bytes of the pixels it paints and leaves every other pixel as it was; the
// core repairs alpha afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/geometry.h"
#include "platform/window.h"

namespace pemra::platform {

struct Font {
  int height = 0;  // negative: character height in pixels
  int weight = 400;
  friend bool operator==(const Font&, const Font&) = default;
};

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Alignment flags, with the values the Windows text call uses.
inline constexpr unsigned kTextCenter = 0x1;
inline constexpr unsigned kTextVCenter = 0x4;
inline constexpr unsigned kTextSingleLine = 0x20;
inline constexpr unsigned kTextEndEllipsis = 0x8000;

// One drawing session on one surface. Every object it made for the drawing
// is released when it ends (its destructor); the fonts are the back end's,
// made when first drawn and shared by every session and thread.
class TextPainter {
 public:
  virtual ~TextPainter() = default;
  // Draws text (absent: nothing) with fonts[font] in the rectangle; the
  // rectangle's right and bottom edges are exclusive, as the system draws.
  virtual void drawText(std::size_t font, const std::optional<std::u16string>& text, const rect& r,
                        unsigned flags, Rgb colour) = 0;
  // A filled rounded rectangle without outline; corner is the corner ellipse's size.
  virtual void fillRoundRect(const rect& r, int corner, Rgb colour) = 0;
};

class TextRenderer {
 public:
  virtual ~TextRenderer() = default;
  // Text is drawn without a background box. Surfaces come from the same back end.
  virtual std::unique_ptr<TextPainter> begin(Surface& surface, std::span<const Font> fonts) = 0;
};

}  // namespace pemra::platform
