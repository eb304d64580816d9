#include "panel/card_text.h"

#include "panel/sections.h"
#include "util/format.h"
#include "util/utf.h"

namespace pemra {
namespace {

using platform::kTextCenter, platform::kTextEndEllipsis, platform::kTextSingleLine,
    platform::kTextVCenter;
using platform::Rgb;

constexpr unsigned kLineEllipsis = kTextSingleLine | kTextVCenter | kTextEndEllipsis;  // 0x8024
constexpr unsigned kLineCentred = kTextSingleLine | kTextVCenter | kTextCenter;        // 0x25
constexpr unsigned kLine = kTextSingleLine | kTextVCenter;                             // 0x24
constexpr unsigned kTopEllipsis = kTextSingleLine | kTextEndEllipsis;                  // 0x8020

}  // namespace

cardColours contrastCardColours(const platform::ContrastColours& hc) {
  cardColours c;
  c.heading = hc.highlightText;
  c.pillFill = hc.highlightText;
  c.pillText = hc.highlight;
  c.close = hc.highlightText;
  c.rowTitle = hc.windowText;
  c.rowSub = hc.windowText;
  c.chevron = hc.windowText;
  c.footer = hc.grayText;
  return c;
}

std::vector<platform::Font> panelFonts(const UiMetrics& m) {
  return {{m.titleFontH, 700},
          {m.rowFontH, 400},
          {m.smallFontH, 400},
          {m.glyphFontH, 400},
          {m.pillFontH, 700}};
}

std::optional<rect> pillRect(const cardSnapshot& card, const UiMetrics& m) {
  if (card.badge.empty()) return std::nullopt;
  // The heading is not measured: 15 px per code point is assumed.
  int n = static_cast<int>(codePointCount(card.title));
  int v = static_cast<int>(codePointCount(card.badge));
  int left = m.panelMargin + m.cardPad + 15 * n;
  return rect{left + 8, card.top + 12, left + 12 * v + 24, card.top + 32};
}

std::string footerText(const cardSnapshot& card) {
  std::size_t n = card.titles.size();
  if (n <= kMaxRows) return card.footer;
  long long left = static_cast<long long>(n - kMaxRows);
  if (card.key == "news") return format("还有 %d 条未列出，去门户首页看全部", left);
  return format("还有 %d 条未列出，去托盘菜单看全部", left);
}

cardLayer layoutCardText(const cardSnapshot& card, const UiMetrics& m, const cardColours& colours) {
  cardLayer out;
  const int ml = m.panelMargin;
  const int t = m.panelMargin + m.cardW;
  const int top = card.top;
  auto text = [&](fontId f, std::string s, rect r, unsigned flags, Rgb c) {
    out.steps.push_back({false, f, std::move(s), r, flags, c});
  };

  text(titleFont, card.title, {ml + m.cardPad, top + 10, t - 92, top + 38}, kLineEllipsis,
       colours.heading);
  if (auto pill = pillRect(card, m)) {
    out.steps.push_back({true, titleFont, {}, *pill, 0, colours.pillFill});
    text(pillFont, card.badge, *pill, kLineCentred, colours.pillText);
  }
  text(glyphFont, "×", {t - 30, top + 10, t - 8, top + 34}, kLine, colours.close);

  std::size_t rows = std::min(card.titles.size(), kMaxRows);
  for (std::size_t j = 0; j < rows; ++j) {
    int y = top + m.headH + 2 + static_cast<int>(j) * m.rowH;
    std::string sub = j < card.subs.size() ? card.subs[j] : std::string();
    text(rowFont, card.titles[j], {ml + m.cardPad, y + 5, t - m.cardPad - 22, y + 25},
         kLineEllipsis, colours.rowTitle);
    text(smallFont, std::move(sub), {ml + m.cardPad, y + 24, t - m.cardPad - 22, y + 42},
         kLineEllipsis, colours.rowSub);
    text(glyphFont, "›", {t - m.cardPad - 14, y, t - m.cardPad, y + m.rowH - 4}, kLine,
         colours.chevron);
    out.hit.push_back({ml + 4, y, t - 4, y + m.rowH - 4});
  }
  text(smallFont, footerText(card),
       {ml + m.cardPad, top + card.h - 20, t - m.cardPad, top + card.h - 4}, kTopEllipsis,
       colours.footer);
  out.closeR = {t - 32, top + 4, t - 6, top + 32};
  return out;
}

}  // namespace pemra
