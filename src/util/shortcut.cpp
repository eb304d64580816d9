#include "util/shortcut.h"

#include <vector>

#include "util/format.h"

namespace pemra {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The main key's canonical name, or empty when the part is not one.
std::string mainKey(const std::string& u) {
  if (u.size() == 1 && ((u[0] >= 'A' && u[0] <= 'Z') || (u[0] >= '0' && u[0] <= '9'))) return u;
  if (u.size() >= 2 && u.size() <= 3 && u[0] == 'F') {
    int n = 0;
    for (std::size_t i = 1; i < u.size(); ++i) {
      if (u[i] < '0' || u[i] > '9') return {};
      n = n * 10 + (u[i] - '0');
    }
    if (u[1] != '0' && n >= 1 && n <= 12) return u;
  }
  return {};
}

}  // namespace

std::expected<Shortcut, std::string> parseShortcut(std::string_view text) {
  const std::string example = "（例如 Ctrl+Alt+R）";
  text = trim(text);
  if (text.empty()) return std::unexpected("快捷键不能为空" + example);
  Shortcut s;
  std::size_t start = 0;
  for (;;) {
    std::size_t plus = text.find('+', start);
    std::string_view part =
        trim(text.substr(start, plus == std::string_view::npos ? text.npos : plus - start));
    if (part.empty()) return std::unexpected("快捷键的写法不对：" + std::string(text) + example);
    std::string u = upper(part);
    bool* mod = nullptr;
    if (u == "CTRL" || u == "CONTROL") mod = &s.ctrl;
    if (u == "ALT") mod = &s.alt;
    if (u == "SHIFT") mod = &s.shift;
    if (u == "WIN" || u == "SUPER") mod = &s.win;
    if (mod) {
      if (*mod) return std::unexpected(format("快捷键里 %s 重复了", std::string(part)));
      *mod = true;
    } else if (std::string k = mainKey(u); !k.empty()) {
      if (!s.key.empty()) return std::unexpected("快捷键只能有一个主键" + example);
      s.key = k;
    } else {
      return std::unexpected(format("快捷键里有认不出的键：%s", std::string(part)) + example);
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (s.key.empty()) return std::unexpected("快捷键缺少主键（字母、数字或 F1–F12）" + example);
  if (!s.ctrl && !s.alt && !s.win)
    return std::unexpected("快捷键要含 Ctrl、Alt 或 Win 之一" + example);
  return s;
}

std::string shortcutText(const Shortcut& s) {
  std::string out;
  if (s.ctrl) out += "Ctrl+";
  if (s.alt) out += "Alt+";
  if (s.shift) out += "Shift+";
  if (s.win) out += "Win+";
  return out + s.key;
}

}  // namespace pemra
