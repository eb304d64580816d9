// Card sections: rows from items, headings and counts, closing and order.
#include <gtest/gtest.h>

#include "panel/panel_fixture.h"
#include "panel/sections.h"

namespace pemra::test {
namespace {

TEST(Sections, FixedListWithFooters) {
  sectionList s = makePanelSecs();
  EXPECT_EQ(s[0].key, "approval");
  EXPECT_EQ(s[0].footer, "点一条直接打开办理页 · 右上角 × 收起");
  EXPECT_EQ(s[1].key, "notice");
  EXPECT_EQ(s[1].footer, "点一条打开公告，读过的不再提醒");
  EXPECT_EQ(s[2].key, "news");
  EXPECT_EQ(s[2].footer, "点一条在浏览器打开 · 校园新闻");
  EXPECT_EQ(s[3].key, "status");
  EXPECT_EQ(s[3].footer, "");
  EXPECT_EQ(secByKey(s, "notice"), &s[1]);
  EXPECT_EQ(secByKey(s, "Notice"), nullptr);
  EXPECT_EQ(secByKey(s, ""), nullptr);
}

TEST(Sections, SecondLineRules) {
  auto it = [](std::string source, std::string sourceName, std::string subtitle, std::string flow,
               std::string applicant, std::string created) {
    Item i;
    i.Title = "标题";
    i.Source = std::move(source);
    i.SourceName = std::move(sourceName);
    i.Subtitle = std::move(subtitle);
    i.FlowName = std::move(flow);
    i.Applicant = std::move(applicant);
    i.CreatedAt = std::move(created);
    return i;
  };
  struct {
    const char* name;
    Item item;
    std::string second;
  } cases[] = {
      {"approval", it("", "X", "Y", "请假", "张三", "2026-11-27 22:35"),
       "请假 · 张三 · 2026-11-27 22:35"},
      {"approval by name", it("approval", "X", "Y", "请假", "张三", ""), "请假 · 张三"},
      {"no flow name", it("", "", "", "", "张三", "2026-11-27"), "张三 · 2026-11-27"},
      {"notice with subtitle", it("notice", "网络中心", "设备巡检", "流程", "李四", "08:00"),
       "网络中心 · 设备巡检 · 李四 · 08:00"},
      {"subtitle equal to title", it("notice", "网络中心", "标题", "流程", "", "08:00"),
       "网络中心 · 08:00"},
      {"no source name", it("notice", "", "设备巡检", "流程", "", ""), "流程"},
      {"everything empty", it("", "", "", "", "", ""), ""},
      {"date only", it("news", "", "", "", "", "2026-11-28"), "2026-11-28"},
  };
  for (const auto& c : cases) {
    cardRows r = buildRows({c.item});
    ASSERT_EQ(r.subs.size(), 1u);
    EXPECT_EQ(r.subs[0], c.second) << c.name;
  }
}

TEST(Sections, TitlesAndSecondLinesAreCut) {
  auto cps = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "字";
    return s;
  };
  Item a;
  a.Title = cps(26);
  a.FlowName = cps(36);
  a.URL = "u";
  Item b;
  b.Title = cps(27);
  b.FlowName = cps(37);
  cardRows r = buildRows({a, b});
  EXPECT_EQ(r.titles[0], cps(26));
  EXPECT_EQ(r.subs[0], cps(36));
  EXPECT_EQ(r.titles[1], cps(25) + "…");
  EXPECT_EQ(r.subs[1], cps(35) + "…");
  EXPECT_EQ(r.urls, (std::vector<std::string>{"u", ""}));
}

// A card row cannot be reordered or broken by the portal's texts; its link
// stays exactly as sent.
TEST(Sections, RowsDropControlAndBidiCharacters) {
  struct {
    const char* name;
    Item item;
    std::string title, second;
  } cases[] = {
      {"right-to-left override",
       {.Title = "发票\u202Egpj.exe",
        .FlowName = "报销",
        .Applicant = "王\u202E五",
        .URL = "https://portal.example.edu/i/1?x=%E2%80%AE"},
       "发票gpj.exe",
       "报销 · 王五"},
      {"isolates and marks",
       {.Source = "notice",
        .SourceName = "\u2067网络中心\u2069",
        .Subtitle = "\u200F设备巡检",
        .Title = "通知\u2066abc",
        .CreatedAt = "08:00\u061C"},
       "通知abc",
       "网络中心 · 设备巡检 · 08:00"},
      {"line breaks and C0/C1 controls",
       {.Title = "请假\r\n已批\xc2\x85准\x1b",
        .FlowName = "流\t程",
        .Applicant = "\x07",
        .CreatedAt = "昨\xc2\x9b天\x7f"},
       "请假 已批 准",
       "流 程 · 昨天"},
  };
  for (const auto& c : cases) {
    cardRows r = buildRows({c.item});
    ASSERT_EQ(r.titles.size(), 1u);
    EXPECT_EQ(r.titles[0], c.title) << c.name;
    EXPECT_EQ(r.subs[0], c.second) << c.name;
    EXPECT_EQ(r.urls[0], c.item.URL) << c.name;
  }
}

TEST(Sections, HeadingsAndCountsByKey) {
  EXPECT_EQ(headingFor("approval"), "待你处理");
  EXPECT_EQ(headingFor("notice"), "通知公告");
  EXPECT_EQ(headingFor("news"), "校园新闻");
  EXPECT_EQ(countFor("approval", 3), "3 条");
  EXPECT_EQ(countFor("notice", 12), "12 条未读");
  EXPECT_EQ(countFor("news", 5), "");
}

TEST(Sections, CountsAfterAHeldPopUpSayWhatArrivedMeanwhile) {
  struct Case {
    const char* key;
    std::size_t rows;
    int arrived;
    const char* pill;
  } cases[] = {
      {"approval", 5, 2, "5 条 · 新到 2"},
      {"notice", 3, 3, "3 条未读 · 新到 3"},
      {"approval", 5, 0, "5 条"},
      {"news", 4, 1, "新到 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(countWithArrived(c.key, c.rows, c.arrived), c.pill);
}

TEST(Sections, VisibleInStableOrder) {
  sectionList s = makePanelSecs();
  auto fill = [](cardSec& c, std::int64_t order) {
    c.titles = {"t"};
    c.order = order;
  };
  fill(s[0], 30);
  fill(s[1], 10);
  fill(s[2], 30);
  auto keys = [&] {
    std::vector<std::string> k;
    for (cardSec* c : visibleSecs(s)) k.push_back(c->key);
    return k;
  };
  EXPECT_EQ(keys(), (std::vector<std::string>{"notice", "approval", "news"}));
  s[1].closed = true;
  EXPECT_EQ(keys(), (std::vector<std::string>{"approval", "news"}));
  s[0].titles.clear();
  EXPECT_EQ(keys(), (std::vector<std::string>{"news"}));
}

TEST(Sections, CardHeights) {
  UiMetrics m = uiMetricsFor(1.0);
  cardSec c;
  struct {
    int rows, h;
  } cases[] = {{1, 116}, {3, 208}, {6, 346}, {7, 362}, {20, 362}};
  for (auto k : cases) {
    c.titles.assign(k.rows, "t");
    EXPECT_EQ(cardHeight(c, m), k.h) << k.rows;
  }
  // The fixed 26 and 42 are not scaled.
  c.titles.assign(7, "t");
  EXPECT_EQ(cardHeight(c, uiMetricsFor(2.0)), 92 * 6 + 88 + 42);
}

using Fill = PanelFixture;

TEST_F(Fill, HeadingCountOrderAndEmptying) {
  cardSec* notice = panel->secByKey("notice");
  panel->noticeUpdate(items(4), false);
  auto v = panel->snapshot();
  ASSERT_EQ(v.visible.size(), 1u);
  EXPECT_EQ(v.visible[0].title, "通知公告");
  EXPECT_EQ(v.visible[0].badge, "4 条未读");
  std::int64_t order = v.visible[0].order;
  EXPECT_NE(order, 0);

  panel->noticeUpdate({}, false);
  EXPECT_TRUE(panel->snapshot().visible.empty());
  EXPECT_EQ(notice->title, "通知公告");
  EXPECT_EQ(notice->badge, "");
  EXPECT_EQ(notice->order, 0);

  panel->fillSec(nullptr, items(2), true);  // an absent section: nothing at all
  EXPECT_TRUE(panel->snapshot().visible.empty());
}

TEST_F(Fill, ClosedCardStaysClosedUntilShown) {
  panel->panelUpdate(items(2), true);
  click(350, 30);
  ASSERT_TRUE(panel->secByKey("approval")->closed);
  panel->panelUpdate({}, false);  // emptying keeps closed as it was
  EXPECT_TRUE(panel->secByKey("approval")->closed);
  panel->panelUpdate(items(1), false);
  EXPECT_TRUE(panel->snapshot().visible.empty());
  panel->panelUpdate(items(1), true);
  EXPECT_EQ(panel->snapshot().visible.size(), 1u);
}

TEST_F(Fill, EarliestFilledCardIsOnTop) {
  auto keys = [&] {
    std::vector<std::string> k;
    for (const auto& c : panel->snapshot().visible) k.push_back(c.key);
    return k;
  };
  panel->panelUpdate(items(1), true);
  panel->noticeUpdate(items(1), true);
  EXPECT_EQ(keys(), (std::vector<std::string>{"approval", "notice"}));
  panel->panelUpdate(items(3), true);  // refilled: keeps its place
  EXPECT_EQ(keys(), (std::vector<std::string>{"approval", "notice"}));
  panel->panelUpdate({}, true);
  panel->panelUpdate(items(2), true);  // emptied and filled again: goes below
  EXPECT_EQ(keys(), (std::vector<std::string>{"notice", "approval"}));
}

}  // namespace
}  // namespace pemra::test
