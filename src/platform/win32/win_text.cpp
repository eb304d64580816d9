// GDI text into a DIB section. Implements: TextRenderer::begin,
// TextPainter::drawText, fillRoundRect. Every font and brush made for one
// drawing is released when the drawing's painter ends, with the context's own
// font selected back first.
#include <windows.h>

#include <vector>

#include "platform/win32/win_surface.h"
#include "platform/win32/win_ui.h"

namespace pemra::win32 {
namespace {

COLORREF colourOf(platform::Rgb c) { return RGB(c.r, c.g, c.b); }

Font makeFont(int height, int weight) {
  return Font(CreateFontW(height, 0, 0, 0, weight, 0, 0, 0, GB2312_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, 0, L"Microsoft YaHei UI"));
}

class GdiPainter : public platform::TextPainter {
 public:
  GdiPainter(dib& d, std::span<const platform::Font> fonts) : hdc_(d.hdc.get()) {
    if (!hdc_) return;
    SetBkMode(hdc_, TRANSPARENT);
    for (const auto& f : fonts) fonts_.push_back(makeFont(f.height, f.weight));
  }

  // The context's own font back before fonts_ deletes ours.
  ~GdiPainter() override {
    if (hdc_ && oldFont_) SelectObject(hdc_, oldFont_);
  }

  void drawText(std::size_t font, const std::optional<std::u16string>& text, const rect& r,
                unsigned flags, platform::Rgb colour) override {
    if (!hdc_ || !text) return;
    if (font < fonts_.size() && fonts_[font]) {
      HGDIOBJ prev = SelectObject(hdc_, fonts_[font].get());
      if (!oldFont_) oldFont_ = prev;
    }
    SetTextColor(hdc_, colourOf(colour));
    RECT rc{r.Left, r.Top, r.Right, r.Bottom};
    DrawTextW(hdc_, reinterpret_cast<LPCWSTR>(text->c_str()), -1, &rc, flags);
  }

  void fillRoundRect(const rect& r, int corner, platform::Rgb colour) override {
    if (!hdc_) return;
    Brush brush(CreateSolidBrush(colourOf(colour)));
    if (!brush) return;
    HGDIOBJ oldBrush = SelectObject(hdc_, brush.get());
    HGDIOBJ oldPen = SelectObject(hdc_, GetStockObject(NULL_PEN));
    RoundRect(hdc_, r.Left, r.Top, r.Right, r.Bottom, corner, corner);
    SelectObject(hdc_, oldPen);
    SelectObject(hdc_, oldBrush);  // selected out before the brush goes
  }

 private:
  HDC hdc_;
  HGDIOBJ oldFont_ = nullptr;
  std::vector<Font> fonts_;
};

class GdiText : public platform::TextRenderer {
 public:
  std::unique_ptr<platform::TextPainter> begin(platform::Surface& surface,
                                               std::span<const platform::Font> fonts) override {
    return std::make_unique<GdiPainter>(static_cast<dib&>(surface), fonts);
  }
};

}  // namespace

std::unique_ptr<platform::TextRenderer> makeTextRenderer() { return std::make_unique<GdiText>(); }

}  // namespace pemra::win32
