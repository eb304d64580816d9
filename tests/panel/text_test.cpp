// The texts drawn on each card: rectangles, flags, fonts and colours, the
// count pill, the footers and the click rectangles.
#include <gtest/gtest.h>

#include "panel/card_text.h"
#include "panel/must_utf16.h"
#include "panel/panel_fixture.h"

namespace pemra::test {
namespace {

using platform::Rgb;

TEST(CardText, PillSpansFromTheAssumedHeadingWidth) {
  UiMetrics m = uiMetricsFor(1.0);
  cardSnapshot c{"approval", "待你处理", "3 条", {"a", "b", "c"}, {}, "", 14, 208};
  EXPECT_EQ(pillRect(c, m), (rect{96, 26, 148, 46}));
  c.badge = "";
  EXPECT_EQ(pillRect(c, m), std::nullopt);
  c.title = "通知公告";
  c.badge = "12 条未读";
  EXPECT_EQ(pillRect(c, m), (rect{96, 26, 96 - 8 + 12 * 6 + 24, 46}));
}

TEST(CardText, FootersOfLongCards) {
  cardSnapshot c{"approval", "待你处理", "7 条", std::vector<std::string>(7, "t"), {}, "F", 0, 0};
  EXPECT_EQ(footerText(c), "还有 1 条未列出，去托盘菜单看全部");
  c.key = "news";
  c.titles.resize(8);
  EXPECT_EQ(footerText(c), "还有 2 条未列出，去门户首页看全部");
  c.titles.resize(6);
  EXPECT_EQ(footerText(c), "F");
}

TEST(CardText, MustUtf16) {
  EXPECT_EQ(mustUTF16("×"), std::u16string(u"×"));
  EXPECT_EQ(mustUTF16(""), std::u16string());
  EXPECT_EQ(mustUTF16(std::string("a\0b", 3)), std::nullopt);
}

using Text = PanelFixture;

TEST_F(Text, EveryElementOfACard) {
  auto v = items(3);
  v[2].FlowName = "请假";
  panel->panelUpdate(v, false);
  auto drawn = t.fake.text->drawn();
  ASSERT_EQ(t.fake.text->sessionsOpen(), 0);  // fonts released after the drawing
  const int top = 14, ml = 14, tr = 374;
  const platform::Font title{-15, 700}, row{-13, 400}, small{-11, 400}, glyph{-14, 400},
      pill{-10, 700};
  struct expected {
    bool fill;
    platform::Font font;
    std::u16string text;
    rect r;
    unsigned flags;
    Rgb colour;
  };
  std::vector<expected> want{
      {false, title, u"待你处理", {ml + 14, top + 10, tr - 92, top + 38}, 0x8024, {255, 255, 255}},
      {true, {}, u"", {96, top + 12, 148, top + 32}, 0, {0xEA, 0xF3, 0xFF}},
      {false, pill, u"3 条", {96, top + 12, 148, top + 32}, 0x25, {0x0A, 0x5A, 0xA8}},
      {false, glyph, u"×", {tr - 30, top + 10, tr - 8, top + 34}, 0x24, {0xE2, 0xEE, 0xFC}},
  };
  for (int j = 0; j < 3; ++j) {
    int y = top + 44 + 2 + j * 46;
    std::u16string t16 = u"事项" + std::u16string(1, char16_t(u'0' + j));
    want.push_back(
        {false, row, t16, {28, y + 5, tr - 14 - 22, y + 25}, 0x8024, {0x16, 0x23, 0x3A}});
    want.push_back({false,
                    small,
                    j == 2 ? u"请假" : u"",
                    {28, y + 24, tr - 36, y + 42},
                    0x8024,
                    {0x5C, 0x68, 0x7A}});
    want.push_back({false, glyph, u"›", {tr - 28, y, tr - 14, y + 42}, 0x24, {0xB6, 0xC0, 0xCE}});
  }
  want.push_back({false,
                  small,
                  u"点一条直接打开办理页 · 右上角 × 收起",
                  {28, top + 208 - 20, tr - 14, top + 208 - 4},
                  0x8020,
                  {0x7A, 0x86, 0x96}});
  ASSERT_EQ(drawn.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    const auto& d = drawn[i];
    const auto& w = want[i];
    EXPECT_EQ(d.roundRect, w.fill) << i;
    EXPECT_EQ(d.r, w.r) << i;
    EXPECT_EQ(d.colour, w.colour) << i;
    if (w.fill) {
      EXPECT_EQ(d.corner, 10);
      continue;
    }
    EXPECT_EQ(d.font, w.font) << i;
    EXPECT_EQ(d.flags, w.flags) << i;
    ASSERT_TRUE(d.text) << i;
    EXPECT_EQ(*d.text, w.text) << i;
  }
  auto card = panel->snapshot().visible[0];
  ASSERT_EQ(card.hit.size(), 3u);
  EXPECT_EQ(card.hit[0], (rect{18, 60, 370, 102}));
  EXPECT_EQ(card.hit[2], (rect{18, 152, 370, 194}));
  EXPECT_EQ(card.closeR, (rect{342, 18, 368, 46}));
}

TEST_F(Text, LongCardDrawsSixRowsAndCountsTheRest) {
  panel->newsUpdate(items(8), false);
  auto drawn = t.fake.text->drawn();
  int chevrons = 0;
  for (const auto& d : drawn)
    if (d.text == u"›") ++chevrons;
  EXPECT_EQ(chevrons, 6);
  ASSERT_TRUE(drawn.back().text);
  EXPECT_EQ(*drawn.back().text, u"还有 2 条未列出，去门户首页看全部");
  // News has no count, so no pill.
  for (const auto& d : drawn) EXPECT_FALSE(d.roundRect);
}

TEST_F(Text, TextWithNulIsSkippedAndTheRestDrawn) {
  auto v = items(2);
  v[0].Title = std::string("a\0b", 3);
  panel->panelUpdate(v, false);
  auto drawn = t.fake.text->drawn();
  int absent = 0;
  for (const auto& d : drawn)
    if (!d.roundRect && !d.text) ++absent;
  EXPECT_EQ(absent, 1);
  EXPECT_EQ(drawn.size(), 4u + 2 * 3 + 1);
}

TEST_F(Text, PortalTextsReachTheDrawingWithoutControlCharacters) {
  auto v = items(1);
  v[0].Title = "发票\u202Egpj.exe\r\n\xc2\x85";
  v[0].FlowName = "报\u2066销\u2069";
  v[0].Applicant = "王\x1b";
  panel->panelUpdate(v, false);
  auto drawn = t.fake.text->drawn();
  // Row 1's title and second line follow the heading, the pill and the cross.
  ASSERT_TRUE(drawn.at(4).text);
  EXPECT_EQ(*drawn.at(4).text, u"发票gpj.exe  ");
  ASSERT_TRUE(drawn.at(5).text);
  EXPECT_EQ(*drawn.at(5).text, u"报销 · 王");
  click(100, 80);
  EXPECT_EQ(links(), std::vector<std::string>{"https://portal.example.edu/i/0"});
}

TEST_F(Text, MissingSecondLineDrawsEmpty) {
  panel->panelUpdate(items(2), false);
  {
    cardSec* s = panel->secByKey("approval");
    // What a reader may find: fewer second lines and links than rows.
    s->subs.resize(1);
    s->urls.resize(1);
  }
  t.fake.text->clear();
  panel->relayout(false);
  auto drawn = t.fake.text->drawn();
  // Row 1's second line is the 9th step: heading, pill fill, pill, cross, then 3 per row.
  ASSERT_TRUE(drawn.at(4 + 3 + 1).text);
  EXPECT_EQ(*drawn.at(4 + 3 + 1).text, u"");
  click(100, 110);  // row 1 has no link
  EXPECT_TRUE(links().empty());
}

TEST_F(Text, PaintedTextBecomesOpaque) {
  t.fake.text->ink = true;
  panel->panelUpdate(items(1), false);
  const auto f = win->frames().back();
  auto px = [&](int x, int y) {
    const std::uint8_t* p = &f.pixels[4 * (x + f.width * y)];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  // Inside the row title's rectangle the "ink" is the title colour, opaque.
  EXPECT_EQ(px(40, 70), (std::array<int, 4>{0x3A, 0x23, 0x16, 255}));
  // Outside every text the glass is unchanged.
  EXPECT_EQ(px(340, 104), (std::array<int, 4>{217, 217, 217, 217}));
}

}  // namespace
}  // namespace pemra::test
