#pragma once

namespace pemra {
inline constexpr const char* appVersion = "2.0.16";
inline constexpr const char* buildDate = "2026-11-28";
}  // namespace pemra
