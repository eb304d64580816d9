#include "platform/linux/ico_image.h"

#include <cstdlib>
#include <cstring>

namespace pemra::linux_backend {
namespace {

unsigned le16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

GdkPixbuf* load(std::span<const std::uint8_t> bytes, const char* type) {
  GdkPixbufLoader* loader =
      type ? gdk_pixbuf_loader_new_with_type(type, nullptr) : gdk_pixbuf_loader_new();
  if (!loader) return nullptr;
  GdkPixbuf* out = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr);
  ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
  if (ok) {
    if (GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(loader)) out = GDK_PIXBUF(g_object_ref(p));
  }
  g_object_unref(loader);
  return out;
}

}  // namespace

std::optional<IcoEntry> bestIcoEntry(std::span<const std::uint8_t> ico, int want) {
  if (ico.size() < 6 || le16(ico.data()) != 0 || le16(ico.data() + 2) != 1) return std::nullopt;
  const unsigned count = le16(ico.data() + 4);
  std::optional<IcoEntry> best;
  auto better = [want](int a, int b) {  // is size a nearer to want than b
    if ((a >= want) != (b >= want)) return a >= want;
    return a >= want ? a < b : a > b;
  };
  for (unsigned i = 0; i < count; ++i) {
    const std::size_t at = 6 + 16 * static_cast<std::size_t>(i);
    if (at + 16 > ico.size()) break;
    const std::uint8_t* e = ico.data() + at;
    const int size = e[0] ? e[0] : 256;
    const std::uint32_t length = le32(e + 8), offset = le32(e + 12);
    if (offset > ico.size() || length > ico.size() - offset || length < 8) continue;
    IcoEntry entry{size, ico.subspan(offset, length), false};
    static constexpr std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    entry.png = std::memcmp(entry.data.data(), kPng, sizeof kPng) == 0;
    if (!best || better(size, best->size)) best = entry;
  }
  return best;
}

GdkPixbuf* icoPicture(std::span<const std::uint8_t> ico, int want) {
  auto entry = bestIcoEntry(ico, want);
  if (!entry) return nullptr;
  if (entry->png) return load(entry->data, "png");
  return load(ico, "ico");
}

}  // namespace pemra::linux_backend
