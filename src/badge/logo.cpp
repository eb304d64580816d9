#include "badge/logo.h"

#include <algorithm>

#include "badge/emblem_data.h"

namespace pemra {

LogoImage toLogoImage(const RgbaImage& src) {
  LogoImage img;
  img.width = src.width;
  img.height = src.height;
  img.pixels.resize(static_cast<std::size_t>(src.width) * src.height);
  for (std::size_t i = 0; i < img.pixels.size(); ++i) {
    const std::uint8_t* p = &src.rgba[i * 4];
    const std::uint32_t a = p[3];
    img.pixels[i] = {static_cast<std::uint8_t>(premultiplied16(p[0], a) >> 8),
                     static_cast<std::uint8_t>(premultiplied16(p[1], a) >> 8),
                     static_cast<std::uint8_t>(premultiplied16(p[2], a) >> 8),
                     static_cast<std::uint8_t>((a * 257) >> 8)};
  }
  return img;
}

LogoCrop logoCrop(const LogoImage& img) {
  int minX = img.width, minY = img.height, maxX = -1, maxY = -1;
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      if (img.at(x, y).a < 12) continue;
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
      minY = std::min(minY, y);
      maxY = std::max(maxY, y);
    }
  }
  if (maxX < 0) return {0, 0, img.width, img.height};
  const int g = std::max(maxX - minX + 1, maxY - minY + 1);
  const int left = (minX + maxX) / 2 - g / 2;
  const int top = (minY + maxY) / 2 - g / 2;
  return {left, top, left + g, top + g};
}

std::expected<Logo, std::string> loadEmblem() {
  auto raw = decodePng({kEmblemPng, kEmblemPngSize});
  if (!raw) return std::unexpected(raw.error());
  Logo logo;
  logo.img = toLogoImage(*raw);
  logo.crop = logoCrop(logo.img);
  return logo;
}

}  // namespace pemra
