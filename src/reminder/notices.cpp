// Notices and news. None of these has a guard against running twice at once:
// every shared value is read and replaced whole under stateMu, so the later
// of two overlapping fetches wins.
#include "reminder/notices.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "app/log.h"
#include "context/policy_io.h"
#include "context/settings.h"
#include "portal/portal_api.h"
#include "reminder/gates.h"
#include "reminder/refresh.h"

namespace pemra {
namespace {

int pendingCount(App& app) {
  std::lock_guard lk(app.stateMu);
  return static_cast<int>(app.engine.pendingList.size());
}

}  // namespace

std::vector<Item> noticeItemsOf(const std::vector<Notice>& notices) {
  std::vector<Item> items;
  items.reserve(notices.size());
  for (const Notice& n : notices) {
    Item it;
    it.SN = "N" + std::to_string(n.ID);
    it.Source = "notice";
    it.SourceName = "通知公告";
    it.Title = n.Title;
    it.Subtitle = n.DeptName;
    it.CreatedAt = n.PublishedAt;
    it.URL = n.URL;
    items.push_back(std::move(it));
  }
  return items;
}

std::vector<Item> newsItemsOf(App& app) {
  std::vector<News> news;
  {
    std::lock_guard lk(app.stateMu);
    news = app.engine.newsList;
  }
  std::vector<Item> items;
  items.reserve(news.size());
  for (std::size_t i = 0; i < news.size(); ++i) {
    Item it;
    it.SN = "NW" + std::to_string(i);
    it.Source = "news";
    it.SourceName = "校园新闻";
    it.Title = news[i].Title;
    it.Subtitle = news[i].DeptName;
    it.CreatedAt = news[i].PublishedAt;
    it.URL = news[i].URL;
    items.push_back(std::move(it));
  }
  return items;
}

void refreshNotices(App& app, bool manual) {
  CheckTicket ticket = beginCheck(app, CheckKind::Notices);
  if (!ticket.go) return;  // the log said so when the hold began
  ReplyNote note;
  auto fetched = fetchNotices(*app.portalClient, app.links.portalBase, currentToken(app), &note);
  endCheck(app, ticket, note, fetched ? nullptr : &fetched.error());
  if (!fetched) {
    logf("公告检查失败: %v", fetched.error());
    return;
  }
  const std::vector<Notice>& list = *fetched;
  std::size_t newCount = 0;
  Arrivals arrived;
  changeSettings(app, [&](Config& cfg) {
    std::unordered_set<std::string> seen(cfg.SeenNotices.begin(), cfg.SeenNotices.end());
    std::vector<std::string> ids;
    ids.reserve(list.size());
    for (const Notice& n : list) {
      ids.push_back(std::to_string(n.ID));
      if (!seen.contains(ids.back())) {
        ++newCount;
        arrived.notices.insert(n.ID);
      }
    }
    bool changed = cfg.SeenNotices != ids;
    cfg.SeenNotices = std::move(ids);
    app.engine.noticeList = list;
    return changed;
  });
  int fetchedCount = static_cast<int>(list.size());
  logf("公告：未读 %d 条，新增 %d", fetchedCount, static_cast<int>(newCount));
  app.badge->floatUpdate(pendingCount(app), fetchedCount);
  pushMenu(app, manual ? MenuMoment::NoticesManually : MenuMoment::Refreshed);
  if (newCount > 0) notifyNotices(app, arrived);
}

void notifyNotices(App& app, const Arrivals& arrived) {
  std::vector<Notice> notices;
  std::string popupOn;
  std::int64_t autoHide = 0;
  {
    std::lock_guard lk(app.stateMu);
    notices = app.engine.noticeList;
    popupOn = app.cfg.PopupOn;
    autoHide = app.cfg.AutoHideSec;
  }
  // Only "never" keeps notices quiet; "new_approval" is about pending items.
  if (popupOn == "never") return;
  // Held while the user is busy, in quiet hours or snoozed; released as one
  // pop-up of all cards.
  switch (popupNow(app, true, arrived)) {
    case PopupNow::No:
      return;
    case PopupNow::Digest:
      showAllCardsForce(app, true);
      break;
    case PopupNow::Yes:
      app.panel->noticeUpdate(noticeItemsOf(notices), true);
      break;
  }
  armHideTimer(app, autoHide);
}

void markNoticeRead(App& app, std::int64_t id) {
  std::string token;
  {
    std::lock_guard lk(app.stateMu);
    token = app.cfg.Token;
  }
  if (token.empty() || id <= 0) return;
  if (auto sent = postNoticeRead(*app.portalClient, app.links.portalBase, token, id); !sent) {
    logf("标记公告已读失败: %v", sent.error());
    return;
  }
  int pending, notices;
  {
    std::lock_guard lk(app.stateMu);
    auto& list = app.engine.noticeList;
    std::erase_if(list, [id](const Notice& n) { return n.ID == id; });
    pending = static_cast<int>(app.engine.pendingList.size());
    notices = static_cast<int>(list.size());
  }
  app.badge->floatUpdate(pending, notices);
  pushMenu(app, MenuMoment::Refreshed);
}

void refreshNews(App& app) {
  bool on;
  platform::SysTime fetchedAt;
  {
    std::lock_guard lk(app.stateMu);
    on = app.cfg.ShowNews;
    fetchedAt = app.engine.newsFetchedAt;
  }
  if (!on || app.os.clock->now() - fetchedAt < kNewsMinAge) return;
  CheckTicket ticket = beginCheck(app, CheckKind::News, {.honourBackoff = true});
  if (!ticket.go) return;
  ReplyNote note;
  auto fetched = fetchNews(*app.portalClient, app.links.portalBase, currentToken(app), &note);
  endCheck(app, ticket, note, fetched ? nullptr : &fetched.error());
  if (!fetched) {
    // newsFetchedAt stays, so the next call tries again.
    logf("新闻检查失败: %v", fetched.error());
    return;
  }
  int count = static_cast<int>(fetched->size());
  {
    std::lock_guard lk(app.stateMu);
    app.engine.newsList = std::move(*fetched);
    app.engine.newsFetchedAt = app.os.clock->now();
  }
  logf("新闻：%d 条", count);
}

void newsSwitchedOn(App& app) {
  {
    std::lock_guard lk(app.stateMu);
    app.engine.newsFetchedAt = platform::SysTime{};
  }
  app.tasks.safeGo("news-on", [&app] { refreshNews(app); });
}

void newsSwitchedOff(App& app) {
  {
    std::lock_guard lk(app.stateMu);
    app.engine.newsList.clear();
  }
  app.panel->newsUpdate({}, false);
}

void refreshPolicyAndNews(App& app) {
  auto newsOn = [&app] {
    std::lock_guard lk(app.stateMu);
    return app.cfg.ShowNews;
  };
  bool before = newsOn();
  if (!refreshPolicy(app, false)) return;
  bool after = newsOn();
  if (after == before) return;
  logf("策略改变了新闻开关：新闻=%v", after);
  if (after)
    newsSwitchedOn(app);
  else
    newsSwitchedOff(app);
}

void showAllCardsForce(App& app, bool force) {
  // Every card is filled and shown: a held pop-up is seen now.
  cardsShown(app);
  std::vector<Item> pending;
  std::vector<Notice> notices;
  bool newsOn;
  {
    std::lock_guard lk(app.stateMu);
    pending = app.engine.pendingList;
    notices = app.engine.noticeList;
  }
  {
    std::lock_guard lk(app.stateMu);
    newsOn = app.cfg.ShowNews;
  }
  std::vector<Item> news = newsOn ? newsItemsOf(app) : std::vector<Item>{};
  app.panel->panelUpdate(pending, force);
  app.panel->noticeUpdate(noticeItemsOf(notices), force);
  app.panel->newsUpdate(news, force);
  app.panel->relayout(true);
}

}  // namespace pemra
