// A global keyboard shortcut as the user writes it ("Ctrl+Alt+R"): modifiers
// and one main key (a letter, a digit or F1 to F12). Pure text handling; the
// back ends map the record onto their own key codes.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace pemra {

struct Shortcut {
  bool ctrl = false, alt = false, shift = false, win = false;
  // "A" to "Z", "0" to "9" or "F1" to "F12".
  std::string key;
  friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

inline constexpr const char* kDefaultShortcut = "Ctrl+Alt+R";

// Reads "ctrl + alt + r" and the like: parts joined by "+", any letter case,
// spaces around the parts. At least one of Ctrl, Alt and Win must be held, so
// that the shortcut never takes plain typing. The error is the user's text.
std::expected<Shortcut, std::string> parseShortcut(std::string_view text);

// The canonical form: "Ctrl+Alt+Shift+Win+KEY", only the modifiers held.
std::string shortcutText(const Shortcut& s);

}  // namespace pemra
