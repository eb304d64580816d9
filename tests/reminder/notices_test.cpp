#include "reminder/notices.h"

#include <gtest/gtest.h>

#include "reminder/engine_fixture.h"
#include "reminder/refresh.h"

namespace pemra::test {
namespace {

using namespace std::chrono_literals;

json notice(std::int64_t id, const std::string& title = "") {
  return {{"id", id},
          {"title", title.empty() ? "公告" + std::to_string(id) : title},
          {"deptName", "校办"},
          {"publishedAt", "2026-11-27"},
          {"url", "https://example.edu/n/" + std::to_string(id)}};
}

class Notices : public EngineTest {
 protected:
  std::vector<std::int64_t> noticeIds() {
    std::lock_guard lk(app.stateMu);
    std::vector<std::int64_t> ids;
    for (const auto& n : app.engine.noticeList) ids.push_back(n.ID);
    return ids;
  }
  std::vector<json> readRequests() const {
    std::vector<json> out;
    for (const auto& r : ns.requests())
      if (r.value("path", "") == "/portal/api/app/notices/read") out.push_back(r);
    return out;
  }
};

TEST(NoticeItems, CardFieldsOfNoticesAndNews) {
  auto items = noticeItemsOf(
      {Notice{.ID = 42, .Title = "T", .DeptName = "D", .PublishedAt = "P", .URL = "U"}});
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0], (Item{.SN = "N42",
                            .Source = "notice",
                            .SourceName = "通知公告",
                            .Subtitle = "D",
                            .Title = "T",
                            .CreatedAt = "P",
                            .URL = "U"}));
}

TEST_F(Notices, NewsItemsAreNumberedByPosition) {
  {
    std::lock_guard lk(app.stateMu);
    app.engine.newsList = {News{.Title = "a", .DeptName = "d", .PublishedAt = "p", .URL = "u"},
                           News{.Title = "b"}, News{.Title = "c"}};
  }
  auto items = newsItemsOf(app);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], (Item{.SN = "NW0",
                            .Source = "news",
                            .SourceName = "校园新闻",
                            .Subtitle = "d",
                            .Title = "a",
                            .CreatedAt = "p",
                            .URL = "u"}));
  EXPECT_EQ(items[2].SN, "NW2");
}

TEST_F(Notices, FirstCheckPopsUpEveryNoticeAndRewritesTheTooltip) {
  notices({notice(101), notice(102), notice(103)});
  refreshNotices(app, true);
  EXPECT_EQ(app.cfg.SeenNotices, (std::vector<std::string>{"101", "102", "103"}));
  EXPECT_NE(t.log().find("公告：未读 3 条，新增 3"), std::string::npos);
  auto calls = panel->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].what, "notice");
  EXPECT_TRUE(calls[0].flag);
  EXPECT_EQ(calls[0].items.size(), 3u);
  EXPECT_EQ(calls[0].items[0].SN, "N101");
  EXPECT_EQ(badge->updates().back(), std::make_pair(0, 3));
  EXPECT_EQ(title(app.menu.noticeHdr), "通知公告 · 3 条未读");
  EXPECT_EQ(t.fake.tray->tooltip(), "Pemra · 待办 0 条 · 未读公告 3 条");
}

TEST_F(Notices, SameNoticesSaveNothingAndStayQuietButRefreshTheViews) {
  notices({notice(101), notice(102)});
  refreshNotices(app, false);
  int before = saves();
  panel->clear();
  auto badgeCalls = badge->updates().size();
  refreshNotices(app, false);
  EXPECT_EQ(saves(), before);
  EXPECT_TRUE(panel->calls().empty());
  EXPECT_EQ(badge->updates().size(), badgeCalls + 1);
  EXPECT_EQ(t.fake.tray->tooltip(), "Pemra · 待办 0 条 · 公告 2 条 · 上次 还没检查");
}

TEST_F(Notices, ANoticeThatComesBackIsNewAgain) {
  notices({notice(101), notice(102)});
  refreshNotices(app, false);
  notices({notice(101)});
  refreshNotices(app, false);
  panel->clear();
  notices({notice(101), notice(102)});
  refreshNotices(app, false);
  EXPECT_NE(t.log().find("公告：未读 2 条，新增 1"), std::string::npos);
  EXPECT_EQ(panel->count("notice"), 1);
}

TEST_F(Notices, OnlyNeverKeepsNoticesQuiet) {
  for (std::string rule : {"new_approval", "new_any", "never"}) {
    SCOPED_TRACE(rule);
    app.cfg.PopupOn = rule;
    app.cfg.SeenNotices.clear();
    panel->clear();
    notices({notice(7)});
    refreshNotices(app, false);
    EXPECT_EQ(panel->count("notice"), rule == "never" ? 0 : 1);
  }
}

TEST_F(Notices, FetchErrorIsOnlyLogged) {
  notices({notice(101)});
  refreshNotices(app, false);
  panel->clear();
  route("GET /portal/api/app/notices/unread", json{{"status", 500}});
  refreshNotices(app, false);
  EXPECT_NE(t.log().find("公告检查失败: 服务返回 500"), std::string::npos);
  EXPECT_EQ(noticeIds(), std::vector<std::int64_t>{101});
  EXPECT_TRUE(panel->calls().empty());
}

TEST_F(Notices, MarkReadSendsExactlyTheIdAndDropsTheNotice) {
  notices({notice(123), notice(5)});
  refreshNotices(app, false);
  markNoticeRead(app, 123);
  auto sent = readRequests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["method"], "POST");
  EXPECT_EQ(sent[0]["body"], "{\"ids\":[123]}");
  EXPECT_EQ(sent[0]["body"].get<std::string>().size(), 13u);
  EXPECT_EQ(sent[0]["headers"]["Authorization"], "Bearer tok-1");
  EXPECT_EQ(sent[0]["headers"]["Content-Type"], "application/json");
  EXPECT_EQ(noticeIds(), std::vector<std::int64_t>{5});
  EXPECT_EQ(badge->updates().back(), std::make_pair(0, 1));
  EXPECT_EQ(title(app.menu.noticeHdr), "通知公告 · 1 条未读");
}

TEST_F(Notices, MarkReadSendsNothingWithoutAnIdOrAToken) {
  notices({notice(123)});
  refreshNotices(app, false);
  markNoticeRead(app, 0);
  markNoticeRead(app, -4);
  app.cfg.Token.clear();
  markNoticeRead(app, 123);
  EXPECT_TRUE(readRequests().empty());
  EXPECT_EQ(noticeIds(), std::vector<std::int64_t>{123});
}

TEST_F(Notices, RefusedMarkReadStillDropsTheNoticeButALostOneDoesNot) {
  notices({notice(123), notice(124)});
  refreshNotices(app, false);
  route("POST /portal/api/app/notices/read",
        json::array({json{{"status", 500}}, json{{"close", true}}}));
  markNoticeRead(app, 123);
  EXPECT_EQ(noticeIds(), std::vector<std::int64_t>{124});
  markNoticeRead(app, 124);
  EXPECT_EQ(noticeIds(), std::vector<std::int64_t>{124});
  EXPECT_NE(t.log().find("标记公告已读失败: "), std::string::npos);
}

TEST_F(Notices, NewsAreFetchedAtMostEveryTenMinutesAndRetriedAfterAFailure) {
  auto newsRequests = [&] { return requestsTo("GET", "/portal/api/app/news"); };
  news({json{{"title", "n1"}}, json{{"title", "n2"}}});
  refreshNews(app);  // news are off
  EXPECT_EQ(newsRequests(), 0);

  app.cfg.ShowNews = true;
  refreshNews(app);
  EXPECT_EQ(newsRequests(), 1);
  EXPECT_EQ(newsItemsOf(app).size(), 2u);
  EXPECT_NE(t.log().find("新闻：2 条"), std::string::npos);
  t.fake.clock->advance(599s);
  refreshNews(app);
  EXPECT_EQ(newsRequests(), 1);
  t.fake.clock->advance(1s);
  route("GET /portal/api/app/news",
        json::array({json{{"status", 502}}, okList({json{{"title", "n3"}}})}));
  refreshNews(app);
  EXPECT_EQ(newsRequests(), 2);
  EXPECT_NE(t.log().find("新闻检查失败: 服务返回 502"), std::string::npos);
  EXPECT_EQ(newsItemsOf(app).size(), 2u);  // the old list stays
  refreshNews(app);                        // not held back: the failure did not count as a fetch
  EXPECT_EQ(newsRequests(), 3);
  EXPECT_EQ(newsItemsOf(app).size(), 1u);
}

TEST_F(Notices, ShowAllCardsFillsEverySectionAndEmptiesNewsWhenOff) {
  {
    std::lock_guard lk(app.stateMu);
    app.engine.pendingList = {Item{.SN = "A1"}};
    app.engine.noticeList = {Notice{.ID = 9}};
    app.engine.newsList = {News{.Title = "n"}};
  }
  openAllCards(app);
  auto calls = panel->calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].what, "approval");
  EXPECT_EQ(calls[1].what, "notice");
  EXPECT_EQ(calls[1].items.at(0).SN, "N9");
  EXPECT_EQ(calls[2].what, "news");
  EXPECT_TRUE(calls[2].items.empty());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(calls[i].flag);
  EXPECT_TRUE(calls[3].flag);

  app.cfg.ShowNews = true;
  panel->clear();
  showAllCards(app);
  calls = panel->calls();
  EXPECT_EQ(calls[2].items.size(), 1u);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(calls[i].flag);
}

}  // namespace
}  // namespace pemra::test
