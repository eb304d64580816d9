// File-system paths from UTF-8 text. A plain std::string would be read in the
// ANSI code page on Windows and break folders with Chinese names.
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

// Joins a folder and a name with the platform's separator.
inline std::string joinPath(std::string_view folder, std::string_view name) {
  return pathText(fsPath(folder) / fsPath(name));
}

}  // namespace pemra
