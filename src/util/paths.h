// std::filesystem paths from UTF-8 text, for the Linux back end and the
// tests. A plain std::string would be read in the ANSI code page on Windows
// and break folders with Chinese names. The core itself goes through
// platform/file.h, which keeps the path type's machinery out of the program.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace pemra {

inline std::filesystem::path fsPath(std::string_view utf8) {
  return std::filesystem::path(
      std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

inline std::string pathText(const std::filesystem::path& p) {
  std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

}  // namespace pemra
