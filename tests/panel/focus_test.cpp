// The keyboard focus over the panel's cards as a table: from a spot, a key
// gives a new spot and an action. Two cards: "approval" with 3 rows above
// "notice" with 1 row. Spots: close glyph C, rows 0, 1, ...
#include <gtest/gtest.h>

#include <vector>

#include "panel/focus_nav.h"

namespace pemra::test {
namespace {

const std::vector<focusCard> kCards{{"approval", 3}, {"notice", 1}};
constexpr int C = kFocusClose;

TEST(Focus, KeysMoveOverRowsAndCloseGlyphsAndWrap) {
  struct Case {
    focusSpot from;
    navKey key;
    focusSpot to;
    navAction action;
  } cases[] = {
      // No focus yet: any move starts on the first row; End on the last.
      {{}, navKey::Down, {"approval", 0}, {}},
      {{}, navKey::Up, {"approval", 0}, {}},
      {{}, navKey::Tab, {"approval", 0}, {}},
      {{}, navKey::End, {"notice", 0}, {}},
      {{}, navKey::Enter, {"approval", 0}, {}},
      {{}, navKey::Delete, {}, {}},
      // Down and Up: rows only, across cards, wrapping.
      {{"approval", 0}, navKey::Down, {"approval", 1}, {}},
      {{"approval", 2}, navKey::Down, {"notice", 0}, {}},
      {{"notice", 0}, navKey::Down, {"approval", 0}, {}},
      {{"approval", 0}, navKey::Up, {"notice", 0}, {}},
      {{"notice", 0}, navKey::Up, {"approval", 2}, {}},
      {{"notice", C}, navKey::Down, {"notice", 0}, {}},
      {{"notice", C}, navKey::Up, {"approval", 2}, {}},
      // Tab and Shift+Tab: every spot, the close glyph before its card's rows.
      {{"approval", 2}, navKey::Tab, {"notice", C}, {}},
      {{"notice", C}, navKey::Tab, {"notice", 0}, {}},
      {{"notice", 0}, navKey::Tab, {"approval", C}, {}},
      {{"approval", C}, navKey::ShiftTab, {"notice", 0}, {}},
      {{"approval", 0}, navKey::ShiftTab, {"approval", C}, {}},
      // Right to the close glyph, Left back to the first row.
      {{"approval", 2}, navKey::Right, {"approval", C}, {}},
      {{"approval", C}, navKey::Right, {"approval", C}, {}},
      {{"approval", C}, navKey::Left, {"approval", 0}, {}},
      {{"approval", 1}, navKey::Left, {"approval", 1}, {}},
      {{"approval", 1}, navKey::Home, {"approval", 0}, {}},
      {{"approval", 1}, navKey::End, {"notice", 0}, {}},
      // Actions.
      {{"approval", 1}, navKey::Enter, {"approval", 1}, {navAction::Open, "approval", 1}},
      {{"notice", C}, navKey::Enter, {"notice", C}, {navAction::Close, "notice", -1}},
      {{"approval", 1}, navKey::Delete, {"approval", 1}, {navAction::Close, "approval", -1}},
      {{"notice", C}, navKey::Delete, {"notice", C}, {navAction::Close, "notice", -1}},
      {{"approval", 1}, navKey::Escape, {}, {navAction::Hide, "", -1}},
      // A focus on a spot that is gone counts as none.
      {{"news", 0}, navKey::Down, {"approval", 0}, {}},
      {{"approval", 5}, navKey::Enter, {"approval", 0}, {}},
  };
  for (const auto& c : cases) {
    auto r = navigate(kCards, c.from, c.key);
    SCOPED_TRACE(c.from.key + " " + std::to_string(c.from.row) + " key " +
                 std::to_string(static_cast<int>(c.key)));
    EXPECT_EQ(r.focus, c.to);
    EXPECT_EQ(r.action, c.action);
  }
}

TEST(Focus, WithoutCardsNothingTakesTheFocus) {
  for (navKey k : {navKey::Down, navKey::Tab, navKey::End, navKey::Enter, navKey::Right}) {
    auto r = navigate({}, {}, k);
    EXPECT_TRUE(r.focus.none());
    EXPECT_EQ(r.action, navAction{});
  }
}

TEST(Focus, FollowsTheCardsWhenTheyChange) {
  struct Case {
    std::vector<focusCard> cards;
    focusSpot from, to;
  } cases[] = {
      {kCards, {"approval", 2}, {"approval", 2}},
      {kCards, {"notice", C}, {"notice", C}},
      {{{"approval", 1}, {"notice", 1}}, {"approval", 2}, {"approval", 0}},  // shorter card
      {{{"notice", 1}}, {"approval", 2}, {"notice", 0}},                     // card gone
      {{}, {"approval", 2}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(reconcile(c.cards, c.from), c.to) << c.from.key;

  const std::vector<focusCard> three{{"approval", 3}, {"notice", 1}, {"news", 2}};
  EXPECT_EQ(afterClose(three, "approval"), (focusSpot{"notice", 0}));
  EXPECT_EQ(afterClose(three, "news"), (focusSpot{"notice", 0}));
  EXPECT_EQ(afterClose(three, "notice"), (focusSpot{"news", 0}));
  EXPECT_TRUE(afterClose(std::vector<focusCard>{{"notice", 1}}, "notice").none());
}

}  // namespace
}  // namespace pemra::test
