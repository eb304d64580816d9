// Keyboard focus over the panel's visible cards: which row or close glyph
// has the focus and what a key does to it. A pure state machine over the
// cards in display order; the panel feeds it the keys its window reports.
//
// Order of the spots: card by card, each card's close glyph (it sits in the
// header, above the rows) and then its drawn rows. Tab and Shift+Tab walk
// every spot; Up and Down walk the rows only; Right goes from a row to its
// card's close glyph and Left back to the card's first row; Home and End go
// to the first and the last row. Every walk wraps around. Without a focus,
// any move key puts it on the first row (End on the last).
#pragma once

#include <span>
#include <string>

namespace pemra {

// One visible card as the focus sees it: its key and its drawn rows.
struct focusCard {
  std::string key;
  int rows = 0;
};

// The focus: a card's key with a row 0, 1, ... or kFocusClose; none when the
// key is empty (row is then -1). The same numbers as the hover state.
inline constexpr int kFocusClose = -2;
struct focusSpot {
  std::string key;
  int row = -1;
  bool none() const { return key.empty(); }
  friend bool operator==(const focusSpot&, const focusSpot&) = default;
};

enum class navKey { Up, Down, Left, Right, Tab, ShiftTab, Home, End, Enter, Delete, Escape };

// What the panel must do after a key, besides moving the focus.
struct navAction {
  enum kind { None, Open, Close, Hide };
  kind what = None;
  std::string key;  // the card (Open, Close)
  int row = -1;     // the row (Open)
  friend bool operator==(const navAction&, const navAction&) = default;
};

struct navResult {
  focusSpot focus;
  navAction action;
};

navResult navigate(std::span<const focusCard> cards, const focusSpot& at, navKey k);

// The focus after the cards changed: kept where its spot still exists, moved
// to the last row of its card when that card got shorter, else to the first
// row of the first card (none without cards).
focusSpot reconcile(std::span<const focusCard> cards, const focusSpot& at);

// The focus once the card `key` is closed: the first row of the card below
// it, else of the card above it, else none. cards are those before closing.
focusSpot afterClose(std::span<const focusCard> cards, const std::string& key);

}  // namespace pemra
