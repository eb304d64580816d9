#include "panel/focus_nav.h"

#include <vector>

namespace pemra {
namespace {

std::vector<focusSpot> spots(std::span<const focusCard> cards, bool withClose) {
  std::vector<focusSpot> out;
  for (const auto& c : cards) {
    if (withClose) out.push_back({c.key, kFocusClose});
    for (int r = 0; r < c.rows; ++r) out.push_back({c.key, r});
  }
  return out;
}

int indexOf(const std::vector<focusSpot>& list, const focusSpot& s) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i] == s) return static_cast<int>(i);
  return -1;
}

// The next (step 1) or previous (step -1) spot, wrapping; from nowhere the first.
focusSpot step(const std::vector<focusSpot>& list, const focusSpot& at, int by) {
  if (list.empty()) return {};
  int i = indexOf(list, at);
  const int n = static_cast<int>(list.size());
  if (i < 0) return list.front();
  return list[static_cast<std::size_t>(((i + by) % n + n) % n)];
}

const focusCard* cardOf(std::span<const focusCard> cards, const std::string& key) {
  for (const auto& c : cards)
    if (c.key == key) return &c;
  return nullptr;
}

}  // namespace

focusSpot reconcile(std::span<const focusCard> cards, const focusSpot& at) {
  auto rows = spots(cards, false);
  if (const focusCard* c = at.none() ? nullptr : cardOf(cards, at.key)) {
    if (at.row == kFocusClose || (at.row >= 0 && at.row < c->rows)) return at;
    if (c->rows > 0) return {c->key, c->rows - 1};
  }
  return rows.empty() ? focusSpot{} : rows.front();
}

focusSpot afterClose(std::span<const focusCard> cards, const std::string& key) {
  for (std::size_t i = 0; i < cards.size(); ++i) {
    if (cards[i].key != key) continue;
    for (std::size_t j = i + 1; j < cards.size(); ++j)
      if (cards[j].rows > 0) return {cards[j].key, 0};
    for (std::size_t j = i; j-- > 0;)
      if (cards[j].rows > 0) return {cards[j].key, 0};
    return {};
  }
  return reconcile(cards, {});
}

navResult navigate(std::span<const focusCard> cards, const focusSpot& at, navKey k) {
  const auto rows = spots(cards, false);
  const auto all = spots(cards, true);
  const bool known = !at.none() && indexOf(all, at) >= 0;
  const focusSpot here = known ? at : focusSpot{};
  navResult out{here, {}};
  auto firstRow = [&] { return rows.empty() ? focusSpot{} : rows.front(); };
  switch (k) {
    case navKey::Down:
      if (here.row == kFocusClose) {
        const focusCard* c = cardOf(cards, here.key);
        out.focus = c->rows > 0 ? focusSpot{here.key, 0} : firstRow();
      } else {
        out.focus = step(rows, here, 1);
      }
      break;
    case navKey::Up:
      if (here.none()) {
        out.focus = firstRow();
      } else {
        // From a close glyph, as from its card's first row: the row above.
        focusSpot from = here.row == kFocusClose ? focusSpot{here.key, 0} : here;
        out.focus = indexOf(rows, from) < 0 ? firstRow() : step(rows, from, -1);
      }
      break;
    case navKey::Tab:
      out.focus = here.none() ? firstRow() : step(all, here, 1);
      break;
    case navKey::ShiftTab:
      out.focus = here.none() ? firstRow() : step(all, here, -1);
      break;
    case navKey::Right:
      out.focus = here.none() ? firstRow() : focusSpot{here.key, kFocusClose};
      break;
    case navKey::Left:
      if (here.none()) {
        out.focus = firstRow();
      } else if (here.row == kFocusClose) {
        const focusCard* c = cardOf(cards, here.key);
        if (c && c->rows > 0) out.focus = {here.key, 0};
      }
      break;
    case navKey::Home:
      out.focus = firstRow();
      break;
    case navKey::End:
      out.focus = rows.empty() ? focusSpot{} : rows.back();
      break;
    case navKey::Enter:
      if (here.none()) {
        out.focus = firstRow();
      } else if (here.row == kFocusClose) {
        out.action = {navAction::Close, here.key, -1};
      } else {
        out.action = {navAction::Open, here.key, here.row};
      }
      break;
    case navKey::Delete:
      if (!here.none()) out.action = {navAction::Close, here.key, -1};
      break;
    case navKey::Escape:
      out.focus = {};
      out.action = {navAction::Hide, "", -1};
      break;
  }
  return out;
}

}  // namespace pemra
