#include "tray/state_icon.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "badge/logo.h"

// The encoder is compiled here and only here; it writes to memory, never to files.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

namespace pemra {
namespace {

unsigned le16(std::span<const std::uint8_t> b, std::size_t at) { return b[at] | b[at + 1] << 8; }
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return le16(b, at) | static_cast<std::uint32_t>(le16(b, at + 2)) << 16;
}
void put16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

bool isPng(std::span<const std::uint8_t> d) {
  static constexpr std::uint8_t kSig[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
  return d.size() >= 8 && std::memcmp(d.data(), kSig, 8) == 0;
}

// Straight RGBA in, straight RGBA out; the mark is drawn premultiplied.
void markPicture(RgbaImage& img, StateMark mark) {
  const std::size_t n = static_cast<std::size_t>(img.width) * img.height;
  std::vector<std::uint8_t> bgra(n * 4);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* s = &img.rgba[4 * i];
    const unsigned a = s[3];
    bgra[4 * i + 0] = static_cast<std::uint8_t>((s[2] * a + 127) / 255);
    bgra[4 * i + 1] = static_cast<std::uint8_t>((s[1] * a + 127) / 255);
    bgra[4 * i + 2] = static_cast<std::uint8_t>((s[0] * a + 127) / 255);
    bgra[4 * i + 3] = static_cast<std::uint8_t>(a);
  }
  const std::vector<std::uint8_t> before = bgra;
  const double side = std::round(img.width * kIconMarkShare);
  drawStateMark(bgra, img.width, img.height, mark, img.width - side, img.height - side, side);
  for (std::size_t i = 0; i < n; ++i) {
    // Pixels the mark left alone keep their bytes exactly (no round trip).
    if (std::memcmp(&bgra[4 * i], &before[4 * i], 4) == 0) continue;
    const std::uint8_t* s = &bgra[4 * i];
    std::uint8_t* d = &img.rgba[4 * i];
    const unsigned a = s[3];
    auto straight = [a](unsigned c) {
      return static_cast<std::uint8_t>(a == 0 ? 0 : std::min(255u, (c * 255 + a / 2) / a));
    };
    d[0] = straight(s[2]);
    d[1] = straight(s[1]);
    d[2] = straight(s[0]);
    d[3] = static_cast<std::uint8_t>(a);
  }
}

std::vector<std::uint8_t> encodePng(const RgbaImage& img) {
  std::vector<std::uint8_t> out;
  auto sink = [](void* ctx, void* data, int size) {
    auto* o = static_cast<std::vector<std::uint8_t>*>(ctx);
    const auto* p = static_cast<const std::uint8_t*>(data);
    o->insert(o->end(), p, p + size);
  };
  if (!stbi_write_png_to_func(sink, &out, img.width, img.height, 4, img.rgba.data(), img.width * 4))
    out.clear();
  return out;
}

struct Picture {
  int size;
  std::vector<std::uint8_t> png;
};

}  // namespace

std::vector<std::uint8_t> markedIcon(std::span<const std::uint8_t> ico, StateMark mark) {
  if (ico.size() < 6 || le16(ico, 0) != 0 || le16(ico, 2) != 1) return {};
  const unsigned count = le16(ico, 4);
  std::vector<Picture> pictures;
  for (unsigned i = 0; i < count; ++i) {
    const std::size_t e = 6 + 16 * static_cast<std::size_t>(i);
    if (e + 16 > ico.size()) break;
    const std::uint32_t bytes = le32(ico, e + 8), offset = le32(ico, e + 12);
    if (offset > ico.size() || bytes > ico.size() - offset) continue;
    std::span<const std::uint8_t> data = ico.subspan(offset, bytes);
    if (!isPng(data)) continue;
    auto img = decodePng(data);
    if (!img || img->width <= 0 || img->width != img->height || img->width > 256) continue;
    markPicture(*img, mark);
    std::vector<std::uint8_t> png = encodePng(*img);
    if (!png.empty()) pictures.push_back({img->width, std::move(png)});
  }
  if (pictures.empty()) return {};
  std::vector<std::uint8_t> out;
  put16(out, 0);
  put16(out, 1);
  put16(out, static_cast<unsigned>(pictures.size()));
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * pictures.size());
  for (const Picture& p : pictures) {
    const std::uint8_t dim = static_cast<std::uint8_t>(p.size >= 256 ? 0 : p.size);
    out.push_back(dim);
    out.push_back(dim);
    out.push_back(0);  // no palette
    out.push_back(0);
    put16(out, 1);   // planes
    put16(out, 32);  // bits per pixel
    put32(out, static_cast<std::uint32_t>(p.png.size()));
    put32(out, offset);
    offset += static_cast<std::uint32_t>(p.png.size());
  }
  for (const Picture& p : pictures) out.insert(out.end(), p.png.begin(), p.png.end());
  return out;
}

}  // namespace pemra
