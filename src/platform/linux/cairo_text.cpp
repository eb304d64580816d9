// The text renderer. Implements: TextRenderer::begin, TextPainter::drawText,
// fillRoundRect. Pango draws each text (and Cairo each rounded shape) into a
// coverage mask of its own, and the colour is then mixed into the surface's
// colour bytes by that coverage, as the Windows call mixes text into an image.
// Alpha bytes and uncovered pixels stay as they were; the core repairs alpha
// afterwards.
#include <cairo.h>

#include <algorithm>
#include <vector>

#include "platform/linux/linux_ui.h"
#include "platform/linux/pango_text.h"
#include "util/utf.h"

namespace pemra::linux_backend {
namespace {

std::uint8_t mix(std::uint8_t dst, std::uint8_t src, unsigned cover) {
  return static_cast<std::uint8_t>((src * cover + dst * (255 - cover) + 127) / 255);
}

class PangoPainter : public platform::TextPainter {
 public:
  PangoPainter(platform::Surface& s, std::span<const platform::Font> fonts)
      : bits_(s.bits()), w_(s.width()), h_(s.height()), fonts_(fonts.begin(), fonts.end()) {
    if (bits_.size() != static_cast<std::size_t>(w_) * h_ * 4 || w_ <= 0 || h_ <= 0) return;
    mask_ = cairo_image_surface_create(CAIRO_FORMAT_A8, w_, h_);
    if (cairo_surface_status(mask_) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(mask_);
      mask_ = nullptr;
      return;
    }
    cr_ = cairo_create(mask_);
    cairo_set_source_rgba(cr_, 0, 0, 0, 1);
  }

  ~PangoPainter() override {
    if (cr_) cairo_destroy(cr_);
    if (mask_) cairo_surface_destroy(mask_);
  }

  void drawText(std::size_t font, const std::optional<std::u16string>& text, const rect& r,
                unsigned flags, platform::Rgb colour) override {
    if (!cr_ || !text || text->empty()) return;
    platform::Font f = font < fonts_.size() ? fonts_[font] : platform::Font{};
    paintTextLine(cr_, utf16ToUtf8(*text), f, r, flags);
    mixInto(r, colour);
  }

  void fillRoundRect(const rect& r, int corner, platform::Rgb colour) override {
    if (!cr_) return;
    const double w = r.Right - r.Left, h = r.Bottom - r.Top;
    if (w <= 0 || h <= 0) return;
    const double rad = std::clamp(corner / 2.0, 0.0, std::min(w, h) / 2);
    const double x = r.Left, y = r.Top;
    constexpr double kPi = 3.14159265358979323846;
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, x + w - rad, y + rad, rad, -kPi / 2, 0);
    cairo_arc(cr_, x + w - rad, y + h - rad, rad, 0, kPi / 2);
    cairo_arc(cr_, x + rad, y + h - rad, rad, kPi / 2, kPi);
    cairo_arc(cr_, x + rad, y + rad, rad, kPi, 3 * kPi / 2);
    cairo_close_path(cr_);
    cairo_fill(cr_);
    mixInto(r, colour);
  }

 private:
  // Mixes the colour in by the mask's coverage inside r and clears the mask
  // there again; nothing is drawn outside r.
  void mixInto(const rect& r, platform::Rgb c) {
    cairo_surface_flush(mask_);
    unsigned char* m = cairo_image_surface_get_data(mask_);
    const int stride = cairo_image_surface_get_stride(mask_);
    const int x0 = std::max(0, r.Left), x1 = std::min(w_, r.Right);
    const int y0 = std::max(0, r.Top), y1 = std::min(h_, r.Bottom);
    for (int y = y0; y < y1; ++y) {
      unsigned char* row = m + static_cast<std::size_t>(y) * stride;
      std::uint8_t* px = bits_.data() + 4 * (static_cast<std::size_t>(y) * w_);
      for (int x = x0; x < x1; ++x) {
        const unsigned cover = row[x];
        if (!cover) continue;
        row[x] = 0;
        std::uint8_t* p = px + 4 * x;
        p[0] = mix(p[0], c.b, cover);
        p[1] = mix(p[1], c.g, cover);
        p[2] = mix(p[2], c.r, cover);
      }
    }
    cairo_surface_mark_dirty(mask_);
  }

  std::span<std::uint8_t> bits_;
  int w_, h_;
  std::vector<platform::Font> fonts_;
  cairo_surface_t* mask_ = nullptr;
  cairo_t* cr_ = nullptr;
};

class PangoText : public platform::TextRenderer {
 public:
  std::unique_ptr<platform::TextPainter> begin(platform::Surface& surface,
                                               std::span<const platform::Font> fonts) override {
    return std::make_unique<PangoPainter>(surface, fonts);
  }
};

}  // namespace

std::unique_ptr<platform::TextRenderer> makeTextRenderer() { return std::make_unique<PangoText>(); }

}  // namespace pemra::linux_backend
