// PNG decoding for the built-in emblem. The decoder is compiled here and only
// here; it reads from memory, never from files.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#include <stb_image.h>

#include <climits>
#include <cstring>

#include "badge/logo.h"
#include "util/format.h"

namespace pemra {

std::expected<RgbaImage, std::string> decodePng(std::span<const unsigned char> png) {
  if (png.size() > static_cast<std::size_t>(INT_MAX)) return std::unexpected("图片过大");
  int w = 0, h = 0, channels = 0;
  stbi_uc* data =
      stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &channels, 4);
  if (!data) return std::unexpected(format("图片解码失败：%s", stbi_failure_reason()));
  RgbaImage img;
  img.width = w;
  img.height = h;
  img.rgba.resize(static_cast<std::size_t>(w) * h * 4);
  std::memcpy(img.rgba.data(), data, img.rgba.size());
  stbi_image_free(data);
  return img;
}

}  // namespace pemra
