// GDI text into a DIB section. Implements: TextRenderer::begin,
// TextPainter::drawText, fillRoundRect. Every brush made for one drawing is
// released when the drawing's painter ends, with the context's own font
// selected back first. Fonts are the process's: one per height and weight,
// made when first drawn and kept for the run, so that every drawing thread
// (the panel's, the badge's) draws with the same one; a font, unlike a
// bitmap, may be selected into several contexts at once.
// Bold is drawn from the regular face, struck twice a pixel apart (as the
// system emboldens a face that has no bold of its own): at the panel's sizes
// it looks the same, without a second, large font file in memory.
#include <windows.h>

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/win32/win_surface.h"
#include "platform/win32/win_ui.h"

namespace pemra::win32 {
namespace {

COLORREF colourOf(platform::Rgb c) { return RGB(c.r, c.g, c.b); }

constexpr int kBoldFrom = 600;

// The face drawn for a font: bold comes from the regular one. Null when the
// system made none.
HFONT sharedFont(const platform::Font& font) {
  const int weight = font.weight >= kBoldFrom ? FW_NORMAL : font.weight;
  static std::mutex mu;
  static auto* fonts = new std::map<std::pair<int, int>, HFONT>;  // lives as long as the process
  std::lock_guard lk(mu);
  HFONT& f = (*fonts)[{font.height, weight}];
  if (!f)
    f = CreateFontW(font.height, 0, 0, 0, weight, 0, 0, 0, GB2312_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, 0, L"Microsoft YaHei UI");
  return f;
}

class GdiPainter : public platform::TextPainter {
 public:
  GdiPainter(dib& d, std::span<const platform::Font> fonts) : hdc_(d.hdc.get()) {
    if (!hdc_) return;
    SetBkMode(hdc_, TRANSPARENT);
    fonts_.assign(fonts.begin(), fonts.end());
  }

  // The context's own font back before fonts_ deletes ours.
  ~GdiPainter() override {
    if (hdc_ && oldFont_) SelectObject(hdc_, oldFont_);
  }

  void drawText(std::size_t font, const std::optional<std::u16string>& text, const rect& r,
                unsigned flags, platform::Rgb colour) override {
    if (!hdc_ || !text) return;
    platform::Font want = font < fonts_.size() ? fonts_[font] : platform::Font{};
    if (HFONT f = font < fonts_.size() ? sharedFont(want) : nullptr) {
      HGDIOBJ prev = SelectObject(hdc_, f);
      if (!oldFont_) oldFont_ = prev;
    }
    SetTextColor(hdc_, colourOf(colour));
    LPCWSTR w = reinterpret_cast<LPCWSTR>(text->c_str());
    RECT rc{r.Left, r.Top, r.Right, r.Bottom};
    DrawTextW(hdc_, w, -1, &rc, flags);
    if (want.weight < kBoldFrom) return;
    // The second stroke: the same layout one pixel to the right, kept
    // inside the rectangle.
    int saved = SaveDC(hdc_);
    if (!saved) return;
    IntersectClipRect(hdc_, r.Left, r.Top, r.Right, r.Bottom);
    SetWindowOrgEx(hdc_, -1, 0, nullptr);
    rc = RECT{r.Left, r.Top, r.Right, r.Bottom};
    DrawTextW(hdc_, w, -1, &rc, flags);
    RestoreDC(hdc_, saved);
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
  std::vector<platform::Font> fonts_;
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
