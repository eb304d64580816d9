// The Linux back end's pixel buffer: plain memory in the layout that Xlib's
// 32-bit images and Cairo's ARGB32 images share on little-endian machines.
// Implements: Surface::width, height, bits (for Windows::newSurface).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/window.h"

namespace pemra::linux_backend {

class HeapSurface : public platform::Surface {
 public:
  HeapSurface(int w, int h) : w_(w), h_(h), pixels_(static_cast<std::size_t>(w) * h * 4, 0) {}
  int width() const override { return w_; }
  int height() const override { return h_; }
  std::span<std::uint8_t> bits() override { return pixels_; }

 private:
  int w_, h_;
  std::vector<std::uint8_t> pixels_;
};

}  // namespace pemra::linux_backend
