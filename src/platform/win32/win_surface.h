// The pixel buffer of the Windows back end: a DIB section bound to its own
// memory device context, shared by the windows and the text renderer.
// Implements: Surface::width, height, bits (for Windows::newSurface).
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>

#include "platform/win32/win_handles.h"
#include "platform/window.h"

namespace pemra::win32 {

class dib : public platform::Surface {
 public:
  dib(int w, int h);
  ~dib() override;  // the previous bitmap back; then the bitmap goes, then the context
  dib(const dib&) = delete;
  dib& operator=(const dib&) = delete;

  int width() const override { return w; }
  int height() const override { return h; }
  std::span<std::uint8_t> bits() override {
    return pixels ? std::span<std::uint8_t>(pixels, static_cast<std::size_t>(w) * h * 4)
                  : std::span<std::uint8_t>();
  }

  int w = 0, h = 0;
  MemoryDc hdc;
  Bitmap hbm;  // after hdc, so that it is deleted first
  HGDIOBJ old = nullptr;
  std::uint8_t* pixels = nullptr;
};

}  // namespace pemra::win32
