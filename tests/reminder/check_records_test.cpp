// Each check notes its attempt, success and failure for the diagnostics page,
// at the injected clock's time; a success keeps the last failure's text.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "reminder/engine_fixture.h"
#include "reminder/notices.h"
#include "reminder/refresh.h"

namespace pemra::test {
namespace {

using namespace std::chrono_literals;

class CheckRecords : public EngineTest {
 protected:
  CheckRecord record(CheckKind k) {
    std::lock_guard lk(app.stateMu);
    return app.engine.checks[static_cast<std::size_t>(k)];
  }
};

TEST_F(CheckRecords, EachCheckNotesItsFailureThenItsSuccess) {
  struct Case {
    CheckKind kind;
    std::string route;
    std::function<void(App&)> run;
  } cases[] = {
      {CheckKind::Pending, "GET /portal/api/app/pending_all", [](App& a) { refresh(a, false); }},
      {CheckKind::Notices, "GET /portal/api/app/notices/unread",
       [](App& a) { refreshNotices(a, false); }},
      {CheckKind::News, "GET /portal/api/app/news",
       [](App& a) {
         {
           std::lock_guard lk(a.stateMu);
           a.cfg.ShowNews = true;
           a.engine.newsFetchedAt = {};  // due at once
         }
         refreshNews(a);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.route);
    EXPECT_EQ(record(c.kind).lastAttempt, platform::SysTime{});
    route(c.route, json{{"json", {{"ok", false}, {"error", "门户维护中"}}}});
    platform::SysTime failedAt = t.fake.clock->now();
    c.run(app);
    CheckRecord r = record(c.kind);
    EXPECT_EQ(r.lastAttempt, failedAt);
    EXPECT_EQ(r.lastFailure, failedAt);
    EXPECT_EQ(r.lastSuccess, platform::SysTime{});
    EXPECT_EQ(r.lastError, "门户维护中");

    t.fake.clock->advance(90s);
    route(c.route, okList({}));
    platform::SysTime okAt = t.fake.clock->now();
    c.run(app);
    r = record(c.kind);
    EXPECT_EQ(r.lastAttempt, okAt);
    EXPECT_EQ(r.lastSuccess, okAt);
    EXPECT_EQ(r.lastFailure, failedAt);
    EXPECT_EQ(r.lastError, "门户维护中");
  }
  // Only the kinds that ran were noted.
  EXPECT_EQ(record(CheckKind::Version).lastAttempt, platform::SysTime{});
  EXPECT_EQ(record(CheckKind::Ping).lastAttempt, platform::SysTime{});
}

TEST_F(CheckRecords, ANewsFetchThatIsNotDueIsNoAttempt) {
  news({});
  {
    std::lock_guard lk(app.stateMu);
    app.cfg.ShowNews = true;
    app.engine.newsFetchedAt = t.fake.clock->now();
  }
  refreshNews(app);
  EXPECT_EQ(requestsTo("GET", "/portal/api/app/news"), 0);
  EXPECT_EQ(record(CheckKind::News).lastAttempt, platform::SysTime{});
}

}  // namespace
}  // namespace pemra::test
