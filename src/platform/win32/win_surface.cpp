#include "platform/win32/win_surface.h"

namespace pemra::win32 {

dib::dib(int width, int height) : w(width), h(height) {
  hdc.reset(CreateCompatibleDC(nullptr));
  if (!hdc) return;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;  // top-down: the first row is the top row
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* p = nullptr;
  hbm.reset(CreateDIBSection(hdc.get(), &bi, DIB_RGB_COLORS, &p, nullptr, 0));
  if (!hbm) return;
  old = SelectObject(hdc.get(), hbm.get());
  pixels = static_cast<std::uint8_t*>(p);
}

dib::~dib() {
  if (hdc && old) SelectObject(hdc.get(), old);
}

}  // namespace pemra::win32
