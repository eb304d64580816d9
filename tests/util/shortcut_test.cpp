// The shortcut text the settings page takes: what it accepts, its canonical
// form, and the user's error for each kind of bad text.
#include <gtest/gtest.h>

#include "util/shortcut.h"

namespace pemra::test {
namespace {

TEST(Shortcut, ReadsWhatUsersWriteAndGivesOneCanonicalForm) {
  struct Case {
    const char* text;
    const char* canonical;
  } cases[] = {
      {"Ctrl+Alt+R", "Ctrl+Alt+R"},
      {"alt+ctrl+r", "Ctrl+Alt+R"},
      {"  Control + Shift + f9 ", "Ctrl+Shift+F9"},
      {"Win+1", "Win+1"},
      {"super+alt+F12", "Alt+Win+F12"},
      {"Ctrl+Z", "Ctrl+Z"},
  };
  for (const auto& c : cases) {
    auto s = parseShortcut(c.text);
    ASSERT_TRUE(s) << c.text << ": " << s.error();
    EXPECT_EQ(shortcutText(*s), c.canonical) << c.text;
    EXPECT_EQ(parseShortcut(shortcutText(*s)), s) << c.text;  // the canonical form reads back
  }
  auto d = parseShortcut(kDefaultShortcut);
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, (Shortcut{true, true, false, false, "R"}));
}

TEST(Shortcut, BadTextGetsAnErrorThatSaysWhy) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "快捷键不能为空（例如 Ctrl+Alt+R）"},
      {"   ", "快捷键不能为空（例如 Ctrl+Alt+R）"},
      {"R", "快捷键要含 Ctrl、Alt 或 Win 之一（例如 Ctrl+Alt+R）"},
      {"Shift+F5", "快捷键要含 Ctrl、Alt 或 Win 之一（例如 Ctrl+Alt+R）"},
      {"Ctrl+Alt", "快捷键缺少主键（字母、数字或 F1–F12）（例如 Ctrl+Alt+R）"},
      {"Ctrl+A+B", "快捷键只能有一个主键（例如 Ctrl+Alt+R）"},
      {"Ctrl++R", "快捷键的写法不对：Ctrl++R（例如 Ctrl+Alt+R）"},
      {"Ctrl+Alt+R+", "快捷键的写法不对：Ctrl+Alt+R+（例如 Ctrl+Alt+R）"},
      {"Ctrl+ctrl+R", "快捷键里 ctrl 重复了"},
      {"Ctrl+F13", "快捷键里有认不出的键：F13（例如 Ctrl+Alt+R）"},
      {"Ctrl+F0", "快捷键里有认不出的键：F0（例如 Ctrl+Alt+R）"},
      {"Ctrl+F01", "快捷键里有认不出的键：F01（例如 Ctrl+Alt+R）"},
      {"Ctrl+Space", "快捷键里有认不出的键：Space（例如 Ctrl+Alt+R）"},
      {"Ctrl+Alt+Ä", "快捷键里有认不出的键：Ä（例如 Ctrl+Alt+R）"},
  };
  for (const auto& c : cases) {
    auto s = parseShortcut(c.text);
    ASSERT_FALSE(s) << c.text;
    EXPECT_EQ(s.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace pemra::test
