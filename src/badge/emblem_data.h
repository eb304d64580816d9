// The badge emblem's PNG bytes, built into the program from assets/emblem.png.
#pragma once

#include <cstddef>

namespace pemra {

extern const unsigned char kEmblemPng[];
extern const std::size_t kEmblemPngSize;

}  // namespace pemra
