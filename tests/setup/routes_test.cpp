#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

#include "net/http_server.h"
#include "reminder/notices.h"
#include "setup/reply_headers.h"
#include "setup/server_fixture.h"
#include "setup/setup_routes.h"
#include "support/portal_sim.h"
#include "support/temp_dir.h"

namespace pemra::test {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Polls a condition that another thread makes true; bounded, never a fixed sleep.
template <typename F>
bool eventually(F f, std::chrono::milliseconds limit = 10s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!f()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class Routes : public SetupServerTest {
 protected:
  std::string ownOrigin() const { return "http://127.0.0.1:" + std::to_string(port); }
  // The headers every reply must carry, whatever answered it.
  void expectReplyHeaders(RawReply& r) {
    EXPECT_EQ(r.headers["x-content-type-options"], "nosniff");
    EXPECT_EQ(r.headers["x-frame-options"], "DENY");
    EXPECT_EQ(r.headers["content-security-policy"], policy());
    EXPECT_TRUE(policy().ends_with("frame-ancestors 'none'")) << policy();
  }
  std::string policy() {
    for (const auto& [name, value] : replyHeaders(*t.app.os.sha256))
      if (name == "Content-Security-Policy") return value;
    return "";
  }
};

TEST_F(Routes, SettingsReadIsExactJsonWithNoStore) {
  auto r = call("GET", "/settings");
  EXPECT_EQ(r.headerBlock,
            "HTTP/1.1 200 OK\r\n"
            "Content-Type: application/json; charset=utf-8\r\n"
            "Cache-Control: no-store\r\n"
            "X-Content-Type-Options: nosniff\r\n"
            "X-Frame-Options: DENY\r\n"
            "Content-Security-Policy: " +
                policy() +
                "\r\n"
                "Content-Length: 154\r\n"
                "Connection: close");
  // The five keys of old keep their bytes; the quiet hours' keys stand in
  // the alphabetical order between them.
  EXPECT_EQ(r.body,
            "{\"autoHideSec\":0,\"hotkey\":\"Ctrl+Alt+R\",\"intervalSec\":30,\"ok\":true,"
            "\"popupOn\":\"new_any\","
            "\"quietFrom\":\"\",\"quietTo\":\"\",\"quietWeekends\":false,"
            "\"showNews\":false}\n");
  {
    std::lock_guard lk(t.app.stateMu);
    t.app.cfg.QuietFrom = "22:00";
    t.app.cfg.QuietTo = "07:30";
    t.app.cfg.QuietWeekends = true;
  }
  EXPECT_EQ(call("GET", "/settings").body,
            "{\"autoHideSec\":0,\"hotkey\":\"Ctrl+Alt+R\",\"intervalSec\":30,\"ok\":true,"
            "\"popupOn\":\"new_any\","
            "\"quietFrom\":\"22:00\",\"quietTo\":\"07:30\",\"quietWeekends\":true,"
            "\"showNews\":false}\n");
}

TEST_F(Routes, FixedRepliesByteForByte) {
  struct Case {
    std::string method, target;
    std::map<std::string, std::string> headers;
    int status;
    std::string contentType, body;
  } cases[] = {
      {"GET", "/__alive", {}, 200, "text/plain", "ok"},
      {"POST", "/__alive?x=1", {}, 200, "text/plain", "ok"},
      {"GET", "/nope", {}, 404, "text/plain; charset=utf-8", "404 page not found\n"},
      {"GET", "/settings/", {}, 404, "text/plain; charset=utf-8", "404 page not found\n"},
      {"GET", "/quit", {}, 405, "text/plain; charset=utf-8", "POST only"},
      {"POST", "/diagnostics", {}, 405, "text/plain; charset=utf-8", "GET only"},
      {"PUT", "/diagnostics.json", {}, 405, "text/plain; charset=utf-8", "GET only"},
      {"POST",
       "/quit",
       {{"Origin", "http://evil.example"}},
       403,
       "text/plain; charset=utf-8",
       "forbidden"},
      {"GET", "/save?token=abc", {}, 403, "text/plain; charset=utf-8", "forbidden"},
      {"POST",
       "/save",
       {{"Referer", "http://evil.example/"}},
       403,
       "text/plain; charset=utf-8",
       "forbidden"},
      {"POST",
       "/settings",
       {{"Origin", "null"}},
       403,
       "application/json; charset=utf-8",
       R"({"ok":false,"error":"forbidden"})"},
      {"POST",
       "/settings",
       {{"Origin", "http://localhost:9999"}},
       403,
       "application/json; charset=utf-8",
       R"({"ok":false,"error":"forbidden"})"},
      {"GET",
       "/settings",
       {{"Host", "evil.example"}},
       403,
       "text/plain; charset=utf-8",
       "forbidden\n"},
  };
  for (const auto& c : cases) {
    auto r = call(c.method, c.target, c.headers);
    SCOPED_TRACE(c.method + " " + c.target);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.headers["content-type"], c.contentType);
    expectReplyHeaders(r);
    EXPECT_EQ(r.body, c.body);
  }
}

// The replies the server writes before any route sees the request, and the
// page itself, carry the same headers as the routes' replies.
TEST_F(Routes, EveryReplyCarriesTheFramingAndTypeHeaders) {
  std::string host = "Host: " + hostHeader() + "\r\n";
  for (const std::string& raw : {
           bytes("GET", "/"),
           bytes("GET", "/favicon.ico"),
           bytes("POST", "/settings", {{"Origin", ownOrigin()}}, "{}"),
           bytes("POST", "/quit", {{"Referer", "http://localhost:1/"}}),
           "GARBAGE\r\n\r\n"s,
           "GET / HTTP/1.1\r\n" + host + host + "\r\n",
           "POST /settings HTTP/1.1\r\n" + host + "Content-Length: 70000\r\n\r\n{",
           bytes("GET", "/settings", {{"X-Fill", std::string(17 * 1024, 'a')}}),
       }) {
    SCOPED_TRACE(raw.substr(0, 40));
    auto r = rawExchange(port, raw);
    ASSERT_TRUE(r.has_value());
    EXPECT_NE(r->status, 0);
    expectReplyHeaders(*r);
  }
  // A reply to HEAD, which names a body it does not send.
  {
    RawConn c(port);
    ASSERT_TRUE(c.send(bytes("HEAD", "/")));
    std::string head = c.readUntilClosed();
    EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
    EXPECT_NE(head.find("\r\nX-Content-Type-Options: nosniff\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nX-Frame-Options: DENY\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nContent-Security-Policy: " + policy() + "\r\n"), std::string::npos)
        << head;
  }
  // The second reply on a kept-alive connection too.
  RawConn c(port);
  std::string keep = "GET /__alive HTTP/1.1\r\n" + host + "\r\n";
  ASSERT_TRUE(c.send(keep + keep));
  for (int i = 0; i < 2; ++i) {
    auto r = c.readReply();
    ASSERT_TRUE(r.has_value()) << i;
    EXPECT_EQ(r->body, "ok");
    expectReplyHeaders(*r);
  }
}

// Each state-changing route obeys the server's own page and a program that
// sends neither header, and nothing else: the same host on another port,
// another scheme, another host or "null" changes nothing.
TEST_F(Routes, OnlyTheServersOwnPageChangesState) {
  t.fake.clock->autoAdvance = false;  // no quit comes while the test runs
  std::string p = std::to_string(port), other = std::to_string(port == 65535 ? 1 : port + 1);
  struct Case {
    std::string origin, referer;
    bool obeyed;
  } cases[] = {
      {kOmit, kOmit, true},
      {"http://127.0.0.1:" + p, kOmit, true},
      {"http://localhost:" + p, kOmit, true},
      {kOmit, "http://127.0.0.1:" + p + "/", true},
      {kOmit, "http://localhost:" + p + "/save", true},
      {"http://127.0.0.1:" + other, kOmit, false},
      {"http://localhost:" + other, kOmit, false},
      {kOmit, "http://127.0.0.1:" + other + "/", false},
      {"https://127.0.0.1:" + p, kOmit, false},
      {"http://[::1]:" + p, kOmit, false},
      {"http://evil.example", kOmit, false},
      {"null", kOmit, false},
      {"null", "http://127.0.0.1:" + p + "/", false},
      {kOmit, "http://evil.example/", false},
  };
  std::int64_t interval = 10;
  std::size_t quits = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin + " | " + c.referer);
    std::map<std::string, std::string> from{{"Origin", c.origin}, {"Referer", c.referer}};
    ++interval;
    auto settings =
        call("POST", "/settings", from, "{\"intervalSec\":" + std::to_string(interval) + "}");
    auto save = call(
        "POST", "/save",
        [&] {
          auto h = from;
          h["Content-Type"] = "application/x-www-form-urlencoded";
          return h;
        }(),
        "token=+");
    auto quit = call("POST", "/quit", from);
    std::size_t timers = 0;
    {
      std::lock_guard lk(t.app.setup.timersMu);
      timers = t.app.setup.quitTimers.size();
    }
    std::lock_guard lk(t.app.stateMu);
    if (c.obeyed) {
      EXPECT_EQ(settings.body, R"({"ok":true})");
      EXPECT_EQ(t.app.cfg.IntervalSec, interval);
      EXPECT_NE(save.body.find("令牌不能为空"), std::string::npos);
      EXPECT_EQ(quit.status, 200);
      EXPECT_EQ(timers, ++quits);
    } else {
      EXPECT_EQ(settings.status, 403);
      EXPECT_EQ(settings.body, R"({"ok":false,"error":"forbidden"})");
      EXPECT_NE(t.app.cfg.IntervalSec, interval);
      EXPECT_EQ(save.status, 403);
      EXPECT_EQ(save.body, "forbidden");
      EXPECT_EQ(quit.status, 403);
      EXPECT_EQ(quit.body, "forbidden");
      EXPECT_EQ(timers, quits);
    }
  }
  EXPECT_EQ(t.fake.tray->quitRequests, 0);
}

// A second listener with the same routes on another loopback port: the
// page of one is a foreign page to the other, so each tells its own origin by
// the port the connection really reached.
TEST_F(Routes, AnotherListenersPageIsForeign) {
  auto listened = HttpServer::listen(0);
  ASSERT_TRUE(listened.has_value()) << listened.error();
  std::unique_ptr<HttpServer> second = std::move(*listened);
  second->serve(setupServerRoutes(t.app), t.app.setup.limits, {});
  int secondPort = second->port();
  ASSERT_NE(secondPort, port);
  std::int64_t interval = 100;
  auto post = [&](int to, int from) {
    std::string body = "{\"intervalSec\":" + std::to_string(++interval) + "}";
    std::string raw = "POST /settings HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(to) +
                      "\r\nOrigin: http://127.0.0.1:" + std::to_string(from) +
                      "\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body;
    auto r = rawExchange(to, raw);
    std::lock_guard lk(t.app.stateMu);
    return std::pair{r ? r->status : 0, t.app.cfg.IntervalSec == interval};
  };
  EXPECT_EQ(post(port, secondPort), std::pair(403, false));
  EXPECT_EQ(post(secondPort, port), std::pair(403, false));
  EXPECT_EQ(post(secondPort, secondPort), std::pair(200, true));
  EXPECT_EQ(post(port, port), std::pair(200, true));
}

TEST_F(Routes, HostGuardStandsInFrontOfEveryRoute) {
  struct Case {
    std::string host;
    bool passes;
  } cases[] = {
      {"LOCALHOST:" + std::to_string(port), true},
      {"[::1]:" + std::to_string(port), true},
      {"::1:" + std::to_string(port), true},
      {"localhost", true},
      {"127.0.0.1:9", true},  // other ports pass: only the name counts
      {"", false},
      {kOmit, false},
      {"::1", false},
      {"127.0.0.1.example:" + std::to_string(port), false},
      {"192.168.1.10:" + std::to_string(port), false},
  };
  for (const auto& c : cases) {
    for (const char* path :
         {"/__alive", "/", "/settings", "/nope", "/diagnostics", "/diagnostics.json"}) {
      auto r = call("GET", path, {{"Host", c.host}});
      SCOPED_TRACE(c.host + " " + path);
      if (c.passes) {
        EXPECT_NE(r.status, 403);
      } else {
        EXPECT_EQ(r.status, 403);
        EXPECT_EQ(r.body, "forbidden\n");
      }
    }
  }
}

TEST_F(Routes, RootServesThePage) {
  auto r = call("GET", "/");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers["content-type"], "text/html; charset=utf-8");
  EXPECT_NE(r.body.find("<title>Pemra · 设置</title>"), std::string::npos);
  // A HEAD reply names the page's length but carries no body.
  RawConn c(port);
  ASSERT_TRUE(c.send(bytes("HEAD", "/")));
  std::string head = c.readUntilClosed();
  EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
  EXPECT_NE(head.find("Content-Length: " + std::to_string(r.body.size()) + "\r\n"),
            std::string::npos);
  EXPECT_TRUE(head.ends_with("\r\n\r\n")) << head;
}

// The diagnostics, as a page and as JSON: never cached, under the same
// headers as every reply, and the JSON parses.
TEST_F(Routes, DiagnosticsAnswerWithThePageAndItsJsonTwin) {
  auto page = call("GET", "/diagnostics");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.headers["content-type"], "text/html; charset=utf-8");
  EXPECT_EQ(page.headers["cache-control"], "no-store");
  expectReplyHeaders(page);
  EXPECT_NE(page.body.find("<title>Pemra · 诊断信息</title>"), std::string::npos);
  EXPECT_NE(page.body.find("复制给服务台"), std::string::npos);

  auto twin = call("GET", "/diagnostics.json?x=1");
  EXPECT_EQ(twin.status, 200);
  EXPECT_EQ(twin.headers["content-type"], "application/json; charset=utf-8");
  EXPECT_EQ(twin.headers["cache-control"], "no-store");
  expectReplyHeaders(twin);
  auto j = nlohmann::json::parse(twin.body, nullptr, false);
  ASSERT_FALSE(j.is_discarded()) << twin.body;
  EXPECT_EQ(j["version"], "2.0.16");
  EXPECT_EQ(j["configPath"], t.app.configPath);
  EXPECT_EQ(j["token"]["state"], "absent");
  EXPECT_EQ(j["checks"].size(), kCheckKinds);
  // The log's last line is the server's own start.
  EXPECT_TRUE(j["logLines"].back().get<std::string>().ends_with("设置页监听 127.0.0.1:" +
                                                                std::to_string(port)))
      << j["logLines"];

  RawConn c(port);
  ASSERT_TRUE(c.send(bytes("HEAD", "/diagnostics")));
  std::string head = c.readUntilClosed();
  EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
  EXPECT_TRUE(head.ends_with("\r\n\r\n")) << head;
}

TEST_F(Routes, QuietHoursAreSetAsAPairOrCleared) {
  struct Case {
    std::string body, reply;
    std::string from, to;
    bool weekends;
  } cases[] = {
      {R"({"quietFrom":"22:00","quietTo":"07:30"})", R"({"ok":true})", "22:00", "07:30", false},
      {R"({"quietWeekends":true})", R"({"ok":true})", "22:00", "07:30", true},
      {R"({"quietFrom":"23:00"})", R"({"ok":true})", "22:00", "07:30", true},  // half a pair
      {R"({"quietFrom":"12:00","quietTo":"12:00"})", R"({"ok":true})", "22:00", "07:30", true},
      {R"({"quietFrom":"25:00","quietTo":"07:00"})", R"({"ok":true})", "22:00", "07:30", true},
      {R"({"quietFrom":"7:00","quietTo":"08:00"})", R"({"ok":true})", "22:00", "07:30", true},
      {R"({"quietFrom":1320,"quietTo":"07:30"})", R"({"ok":false,"error":"参数不对"})", "22:00",
       "07:30", true},
      {R"({"quietWeekends":"yes"})", R"({"ok":false,"error":"参数不对"})", "22:00", "07:30", true},
      {R"({"quietFrom":"","quietTo":"","quietWeekends":false})", R"({"ok":true})", "", "", false},
  };
  for (const auto& c : cases) {
    auto r = call("POST", "/settings",
                  {{"Content-Type", "application/json"}, {"Origin", ownOrigin()}}, c.body);
    SCOPED_TRACE(c.body);
    EXPECT_EQ(r.body, c.reply);
    std::lock_guard lk(t.app.stateMu);
    EXPECT_EQ(t.app.cfg.QuietFrom, c.from);
    EXPECT_EQ(t.app.cfg.QuietTo, c.to);
    EXPECT_EQ(t.app.cfg.QuietWeekends, c.weekends);
  }
  EXPECT_NE(t.log().find("安静时段已更新：22:00-07:30"), std::string::npos);
  EXPECT_NE(t.log().find("安静时段已更新：22:00-07:30 · 周末不弹"), std::string::npos);
  EXPECT_NE(t.log().find("安静时段已更新：无"), std::string::npos);
  EXPECT_EQ(readFile(t.configFile()).find("quiet_"), std::string::npos);  // off: omitted again
}

TEST_F(Routes, SettingsWritesFollowTheRules) {
  struct Case {
    std::string body, reply;
    std::string popupOn;
    std::int64_t autoHide, interval;
  } cases[] = {
      {R"({"popupOn":"never","autoHideSec":30,"intervalSec":60})", R"({"ok":true})", "never", 30,
       60},
      {R"({"intervalSec":5})", R"({"ok":true})", "never", 30, 60},
      {R"({"autoHideSec":3601})", R"({"ok":true})", "never", 30, 60},
      {R"({"autoHideSec":-1})", R"({"ok":true})", "never", 30, 60},
      {R"({"popupOn":"NEVER","intervalSec":0})", R"({"ok":true})", "never", 30, 60},
      {R"({"intervalSec":3600,"autoHideSec":0})", R"({"ok":true})", "never", 0, 3600},
      {R"({"intervalSec":10,"popupOn":"new_approval"})", R"({"ok":true})", "new_approval", 0, 10},
      {R"({"intervalSec":"60"})", R"({"ok":false,"error":"参数不对"})", "new_approval", 0, 10},
      {"", R"({"ok":false,"error":"参数不对"})", "new_approval", 0, 10},
      {R"({"popupOn":"never","intervalSec":60.5})", R"({"ok":false,"error":"参数不对"})",
       "new_approval", 0, 10},
  };
  for (const auto& c : cases) {
    auto r = call("POST", "/settings",
                  {{"Content-Type", "application/json"},
                   {"Origin", "http://localhost:" + std::to_string(port)}},
                  c.body);
    SCOPED_TRACE(c.body);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.headers["cache-control"], "no-store");
    EXPECT_EQ(r.body, c.reply);
    std::lock_guard lk(t.app.stateMu);
    EXPECT_EQ(t.app.cfg.PopupOn, c.popupOn);
    EXPECT_EQ(t.app.cfg.AutoHideSec, c.autoHide);
    EXPECT_EQ(t.app.cfg.IntervalSec, c.interval);
  }
  // Saved every time, and the file holds the last rules.
  std::string file = readFile(t.configFile());
  EXPECT_EQ(file.find("quiet_"), std::string::npos) << file;  // none set: none written
  EXPECT_NE(file.find("\"interval_seconds\": 10"), std::string::npos) << file;
  EXPECT_NE(t.log().find("规则已更新：popup=new_approval 显示时长=0s 新闻=false"),
            std::string::npos);
}

// A shortcut that does not parse changes nothing, not even the other keys of
// the same request, and says why; a good one is stored in its canonical form
// (the default as no setting at all) and grabbed again at once.
TEST_F(Routes, SettingsShortcutIsCheckedBeforeAnythingChanges) {
  struct Case {
    std::string body, reply, stored;
    int grabs;
  } cases[] = {
      {R"({"hotkey":" ctrl + shift + f9 "})", R"({"hotkeyOn":true,"ok":true})", "Ctrl+Shift+F9", 1},
      {R"({"hotkey":"Shift+R","intervalSec":60})",
       R"({"ok":false,"error":"快捷键要含 Ctrl、Alt 或 Win 之一（例如 Ctrl+Alt+R）"})",
       "Ctrl+Shift+F9", 1},
      {R"({"hotkey":"Ctrl+Alt+Ü"})",
       R"({"ok":false,"error":"快捷键里有认不出的键：Ü（例如 Ctrl+Alt+R）"})", "Ctrl+Shift+F9", 1},
      {R"({"hotkey":""})", R"({"ok":false,"error":"快捷键不能为空（例如 Ctrl+Alt+R）"})",
       "Ctrl+Shift+F9", 1},
      {R"({"hotkey":7})", R"({"ok":false,"error":"参数不对"})", "Ctrl+Shift+F9", 1},
      {R"({"hotkey":"alt+ctrl+r"})", R"({"hotkeyOn":true,"ok":true})", "", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto r = call("POST", "/settings",
                  {{"Content-Type", "application/json"},
                   {"Origin", "http://localhost:" + std::to_string(port)}},
                  c.body);
    EXPECT_EQ(r.body, c.reply);
    EXPECT_EQ(panel->count("hotkey"), c.grabs);
    std::lock_guard lk(t.app.stateMu);
    EXPECT_EQ(t.app.cfg.Hotkey, c.stored);
    EXPECT_EQ(t.app.cfg.IntervalSec, 30);
  }
  // The default is not written: the file stays as one from before the setting.
  EXPECT_EQ(readFile(t.configFile()).find("hotkey"), std::string::npos);
  EXPECT_NE(call("GET", "/settings").body.find(R"("hotkey":"Ctrl+Alt+R")"), std::string::npos);

  // Another program holds the shortcut: saved, and the reply says it is off.
  panel->hotkeyHeld = false;
  EXPECT_EQ(call("POST", "/settings", {}, R"({"hotkey":"Win+F2"})").body,
            R"({"hotkeyOn":false,"ok":true})");
  EXPECT_NE(call("GET", "/settings").body.find(R"("hotkey":"Win+F2")"), std::string::npos);
  EXPECT_NE(readFile(t.configFile()).find("\"hotkey\": \"Win+F2\""), std::string::npos);
}

TEST_F(Routes, SettingsWriteWithNothingToChangeStillSaves) {
  ASSERT_FALSE(fileExists(t.configFile()));
  EXPECT_EQ(call("POST", "/settings", {}, "{}").body, R"({"ok":true})");
  EXPECT_TRUE(fileExists(t.configFile()));
}

class NewsSwitch : public SetupServerTest {
 protected:
  void configure() override {
    t.app.links.portalBase = sim.base();
    std::lock_guard lk(t.app.stateMu);
    t.app.cfg.Token = "tok-news";
  }
  int newsRequests() const {
    int n = 0;
    for (const auto& r : sim.requests())
      if (r["path"] == "/portal/api/app/news") ++n;
    return n;
  }
  SimNamespace sim{"news-switch"};
};

TEST_F(NewsSwitch, OnFetchesAtOnceOffEmptiesListAndCard) {
  {
    std::lock_guard lk(t.app.stateMu);
    t.app.engine.newsFetchedAt =
        t.fake.clock->now();  // a recent fetch would hold the next one back
  }
  EXPECT_EQ(call("POST", "/settings", {}, R"({"showNews":true})").body, R"({"ok":true})");
  t.app.tasks.joinAll();
  EXPECT_EQ(newsRequests(), 1);
  {
    std::lock_guard lk(t.app.stateMu);
    EXPECT_TRUE(t.app.cfg.ShowNews);
    EXPECT_EQ(t.app.cfg.PopupOn, "new_any");  // the rest is left as it was
    EXPECT_EQ(t.app.cfg.IntervalSec, 30);
    EXPECT_EQ(t.app.engine.newsList.size(), 4u);
  }
  // The same value again: no fetch, no card change.
  EXPECT_EQ(call("POST", "/settings", {}, R"({"showNews":true})").body, R"({"ok":true})");
  t.app.tasks.joinAll();
  EXPECT_EQ(newsRequests(), 1);
  EXPECT_TRUE(panel->fills().empty());

  EXPECT_EQ(call("POST", "/settings", {}, R"({"showNews":false})").body, R"({"ok":true})");
  {
    std::lock_guard lk(t.app.stateMu);
    EXPECT_FALSE(t.app.cfg.ShowNews);
    EXPECT_TRUE(t.app.engine.newsList.empty());
  }
  auto fills = panel->fills();
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].what, "news");
  EXPECT_TRUE(fills[0].items.empty());
  EXPECT_FALSE(fills[0].flag);
  EXPECT_NE(t.log().find("新闻=false"), std::string::npos);
}

// A policy that turns the news on or off while the program runs takes effect
// when the settings page or the diagnostics read the policies again, as the
// page's own switch would: a fetch at once, or the list and the card emptied.
TEST_F(NewsSwitch, APolicyThatTurnsNewsOnOrOffActsLikeTheSwitch) {
  auto setNewsPolicy = [this](std::int64_t on) {
    platform::PolicyScope scope;
    scope.where = "HKLM";
    scope.values.push_back({"ShowNews", platform::PolicyValue{on}});
    std::lock_guard lk(t.fake.policy->mu);
    t.fake.policy->scopes = {scope};
  };
  setNewsPolicy(1);
  EXPECT_EQ(call("GET", "/settings").status, 200);
  t.app.tasks.joinAll();
  EXPECT_EQ(newsRequests(), 1);
  {
    std::lock_guard lk(t.app.stateMu);
    EXPECT_EQ(t.app.engine.newsList.size(), 4u);
  }
  EXPECT_EQ(call("GET", "/diagnostics").status, 200) << "the same policy again: nothing new";
  t.app.tasks.joinAll();
  EXPECT_EQ(newsRequests(), 1);

  setNewsPolicy(0);
  EXPECT_EQ(call("GET", "/").status, 200);
  {
    std::lock_guard lk(t.app.stateMu);
    EXPECT_FALSE(t.app.cfg.ShowNews);
    EXPECT_TRUE(t.app.engine.newsList.empty());
  }
  auto fills = panel->fills();
  ASSERT_FALSE(fills.empty());
  EXPECT_EQ(fills.back().what, "news");
  EXPECT_TRUE(fills.back().items.empty());
}

class Save : public SetupServerTest {
 protected:
  void configure() override {
    t.app.links.portalBase = sim.base();
    sim.script({{"routes",
                 {{"GET /portal/api/app/pending_all",
                   {{"json", {{"ok", true}, {"items", nlohmann::json::array()}}}}}}}});
    std::lock_guard lk(t.app.stateMu);
    t.app.cfg.Seen = std::vector<std::string>{"SP1", "SP2"};
    t.app.cfg.LastNotify = "2026-11-27";
  }
  RawReply post(const std::string& form, const std::string& target = "/save") {
    return call("POST", target, {{"Content-Type", "application/x-www-form-urlencoded"}}, form);
  }
  SimNamespace sim{"save"};
};

TEST_F(Save, NewTokenIsCheckedSealedSavedAndStartsACheck) {
  auto r = post("token=+%20tok-save-123%09");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers["content-type"], "text/html; charset=utf-8");
  EXPECT_NE(r.body.find("身份：王晓明（20190123）<br>"), std::string::npos) << r.body;
  t.app.tasks.joinAll();  // the manual check
  {
    std::lock_guard lk(t.app.stateMu);
    EXPECT_EQ(t.app.cfg.Token, "tok-save-123");
    EXPECT_FALSE(t.app.cfg.TokenEnc.empty());
    ASSERT_TRUE(t.app.cfg.Seen.has_value());
    EXPECT_TRUE(t.app.cfg.Seen->empty());
    EXPECT_EQ(t.app.cfg.LastNotify, "");
  }
  std::string file = readFile(t.configFile());
  EXPECT_EQ(file.find("tok-save-123"), std::string::npos);
  EXPECT_NE(file.find("\"seen\": []"), std::string::npos) << file;
  std::string log = t.log();
  EXPECT_NE(log.find("令牌已保存，身份=王晓明（20190123）"), std::string::npos);
  EXPECT_EQ(log.find("tok-save-123"), std::string::npos);  // never logged
  bool pinged = false, checked = false;
  for (const auto& q : sim.requests()) {
    if (q["headers"].value("Authorization", "") != "Bearer tok-save-123") continue;
    pinged |= q["path"] == "/portal/api/app/ping";
    checked |= q["path"] == "/portal/api/app/pending_all";
  }
  EXPECT_TRUE(pinged);
  EXPECT_TRUE(checked);
}

// After a save the diagnostics name the account the portal accepted and the
// token check's success; the token itself is in none of the replies.
TEST_F(Save, TheDiagnosticsNameTheAccountNeverTheToken) {
  ASSERT_NE(post("token=tok-save-diag-77").body.find("✓ 已保存"), std::string::npos);
  t.app.tasks.joinAll();  // the manual check
  auto twin = call("GET", "/diagnostics.json");
  auto j = nlohmann::json::parse(twin.body, nullptr, false);
  ASSERT_FALSE(j.is_discarded()) << twin.body;
  EXPECT_EQ(j["token"]["state"], "accepted");
  EXPECT_EQ(j["token"]["identity"], "王晓明（20190123）");
  EXPECT_FALSE(j["checks"]["ping"]["lastSuccess"].is_null());
  EXPECT_FALSE(j["checks"]["pending"]["lastSuccess"].is_null());
  EXPECT_FALSE(j["portalCertificate"].is_null());
  auto page = call("GET", "/diagnostics");
  EXPECT_NE(page.body.find("门户已接受，身份：王晓明（20190123）"), std::string::npos);
  for (const std::string& body : {twin.body, page.body}) {
    EXPECT_EQ(body.find("tok-save-diag-77"), std::string::npos);
    EXPECT_EQ(body.find("tok-sa"), std::string::npos);
  }
}

TEST_F(Save, RefusedOrEmptyTokensStoreNothing) {
  struct Case {
    std::string form, target, message;
  } cases[] = {
      {"token=+++", "/save", "令牌不能为空"},
      {"", "/save", "令牌不能为空"},
      {"token=bad-token", "/save", "保存失败：这串令牌无效或已被撤销"},
      {"x=1", "/save?token=bad-token", "保存失败：这串令牌无效或已被撤销"},
      {"token=a%0D%0AX-Injected:%201", "/save", "保存失败：令牌里有不能用的字符"},
  };
  for (const auto& c : cases) {
    auto r = post(c.form, c.target);
    SCOPED_TRACE(c.form);
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("<div class=\"msg\">" + c.message + "</div>"), std::string::npos);
    EXPECT_NE(r.body.find("还没有设置令牌"), std::string::npos);
  }
  std::lock_guard lk(t.app.stateMu);
  EXPECT_EQ(t.app.cfg.Token, "");
  EXPECT_EQ(t.app.cfg.Seen->size(), 2u);
  EXPECT_FALSE(fileExists(t.configFile()));
}

TEST_F(Save, ANewTokenEndsTheRefusedStateAndChecksAtOnce) {
  {
    std::lock_guard lk(t.app.stateMu);
    t.app.cfg.Token = "bad-token";  // the simulator refuses it
  }
  refreshNotices(t.app, false);
  {
    std::lock_guard lk(t.app.stateMu);
    ASSERT_TRUE(t.app.engine.portal.tokenInvalid);
  }
  auto r = post("token=tok-new");
  EXPECT_NE(r.body.find("✓ 已保存"), std::string::npos);
  t.app.tasks.joinAll();  // the checks the save started
  {
    std::lock_guard lk(t.app.stateMu);
    EXPECT_FALSE(t.app.engine.portal.tokenInvalid);
  }
  EXPECT_NE(t.log().find("新令牌已保存，恢复检查"), std::string::npos);
  EXPECT_EQ(panel->states(), (std::vector<std::string>{"token", "ok"}));
  std::set<std::string> asked;
  for (const auto& q : sim.requests())
    if (q["headers"].value("Authorization", "") == "Bearer tok-new") asked.insert(q["path"]);
  EXPECT_EQ(asked, (std::set<std::string>{"/portal/api/app/ping", "/portal/api/app/pending_all",
                                          "/portal/api/app/notices/unread"}));
}

TEST_F(Save, AHeldTokenCheckSendsNothingAndSaysUntilWhen) {
  sim.script(
      {{"routes",
        {{"GET /portal/api/app/ping", {{"status", 429}, {"headers", {{"Retry-After", "300"}}}}}}}});
  EXPECT_NE(post("token=tok-1").body.find("<div class=\"msg\">保存失败：服务器返回 429</div>"),
            std::string::npos);
  auto r = post("token=tok-1");
  EXPECT_NE(r.body.find("<div class=\"msg\">保存失败：门户要求暂缓，请 09:05 之后再试</div>"),
            std::string::npos)
      << r.body;
  int pings = 0;
  for (const auto& q : sim.requests()) pings += q["path"] == "/portal/api/app/ping";
  EXPECT_EQ(pings, 1);
  std::lock_guard lk(t.app.stateMu);
  EXPECT_EQ(t.app.cfg.Token, "");
  EXPECT_FALSE(t.app.engine.portal.tokenInvalid);  // a typed token's answer is not the saved one's
}

TEST_F(Save, MultipartBodyCarriesTheToken) {
  std::string body =
      "--b0\r\nContent-Disposition: form-data; name=\"token\"\r\n\r\ntok-multi\r\n--b0--\r\n";
  auto r = call("POST", "/save", {{"Content-Type", "multipart/form-data; boundary=b0"}}, body);
  EXPECT_NE(r.body.find("✓ 已保存"), std::string::npos);
  std::lock_guard lk(t.app.stateMu);
  EXPECT_EQ(t.app.cfg.Token, "tok-multi");
}

TEST_F(Routes, QuitAnswersFirstAndQuitsThreeHundredMillisecondsLater) {
  t.fake.clock->autoAdvance = false;
  auto r = call("POST", "/quit", {{"Content-Type", "text/plain"}});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers["content-type"], "text/html; charset=utf-8");
  EXPECT_NE(r.body.find("Pemra已退出"), std::string::npos);
  t.fake.clock->advance(299ms);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(t.fake.tray->quitRequests, 0);
  t.fake.clock->advance(1ms);
  EXPECT_TRUE(eventually([&] { return t.fake.tray->quitRequests == 1; }));
}

}  // namespace
}  // namespace pemra::test
