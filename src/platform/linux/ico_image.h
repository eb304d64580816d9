// Pictures from .ico files for the tray. Implements no interface of its own:
// the picture behind Tray::setIcon, from the entry whose size is nearest to
// the one wanted (PNG entries read directly, others through the toolkit's own
// .ico reader).
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <optional>
#include <span>

namespace pemra::linux_backend {

struct IcoEntry {
  int size = 0;  // pixels; 256 where the directory says 0
  std::span<const std::uint8_t> data;
  bool png = false;
};

// The directory entry nearest to `want` pixels, preferring larger ones;
// absent for bytes that are not an .ico or hold no usable entry.
std::optional<IcoEntry> bestIcoEntry(std::span<const std::uint8_t> ico, int want);

// A new picture (the caller unrefs it), or null for unusable bytes.
GdkPixbuf* icoPicture(std::span<const std::uint8_t> ico, int want);

}  // namespace pemra::linux_backend
