// The decoded badge emblem and the square of it that the badge shows.
// Pixels are kept as the drawing reads them: each channel of the 16-bit
// premultiplied colour query shifted right by 8, computed once at decoding so
// that a rendering does no per-read arithmetic beyond the filter itself.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace pemra {

struct LogoPixel {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
};

// Straight (not premultiplied) 8-bit RGBA, rows top down.
struct RgbaImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

struct LogoImage {
  int width = 0, height = 0;
  std::vector<LogoPixel> pixels;  // row-major

  // Outside the picture everything reads as transparent.
  LogoPixel at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {};
    return pixels[static_cast<std::size_t>(y) * width + x];
  }
};

// The shown square: min inclusive, max exclusive; it may reach outside the picture.
struct LogoCrop {
  int minX = 0, minY = 0, maxX = 0, maxY = 0;
  int width() const { return maxX - minX; }
  int height() const { return maxY - minY; }
  bool operator==(const LogoCrop&) const = default;
};

struct Logo {
  LogoImage img;
  LogoCrop crop;
};

// The 16-bit premultiplied value of one 8-bit channel c under alpha a.
constexpr std::uint32_t premultiplied16(std::uint32_t c, std::uint32_t a) {
  return c * 257 * a / 255;
}

// Decodes a PNG into straight RGBA; the text says why it could not.
std::expected<RgbaImage, std::string> decodePng(std::span<const unsigned char> png);

LogoImage toLogoImage(const RgbaImage& src);

// The square centred on the box of pixels with 8-bit alpha 12 or more; the
// whole picture when there is none.
LogoCrop logoCrop(const LogoImage& img);

// The built-in emblem, decoded, with its crop.
std::expected<Logo, std::string> loadEmblem();

}  // namespace pemra
