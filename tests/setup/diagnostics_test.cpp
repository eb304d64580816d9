// The diagnostics page as a pure function of its record (the page, the text
// its button copies, the JSON twin), and the gathering of that record from a
// running App: nothing secret gets into any of the three.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "app/log.h"
#include "platform/fake/fake_https.h"
#include "platform/fake/fake_platform.h"
#include "platform/file.h"
#include "portal/portal_client.h"
#include "setup/diagnostics.h"
#include "setup/diagnostics_page.h"
#include "setup/setup_page.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "util/paths.h"

namespace pemra::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The fake clock's local time is UTC+8; its start is 2026-11-28 09:00:00 local.
fake::FakeClock clock0;

platform::SysTime at(std::chrono::seconds afterStart) {
  return fake::FakeClock::defaultStart() + afterStart;
}

DiagnosticsRecord baseRecord() {
  DiagnosticsRecord r;
  r.now = at(3600s);
  r.version = "2.0.16";
  r.buildDate = "2026-11-28";
  r.portalBase = "https://portal.example.edu";
  r.trustedDomains = {"example.edu", "oa.example.edu"};
  r.configPath = "C:\\Users\\wang\\AppData\\Roaming\\RavoApprovalTray\\config.json";
  r.logPath = "C:\\Users\\wang\\AppData\\Roaming\\RavoApprovalTray\\app.log";
  r.tokenSet = true;
  for (std::size_t k = 0; k < kCheckKinds; ++k)
    r.checks.push_back({static_cast<CheckKind>(k), {}, std::nullopt});
  r.proxyChoice = "直连（没有设置代理变量）";
  r.autostart = true;
  r.popupOn = "new_approval";
  r.autoHideSec = 300;
  r.intervalSec = 60;
  r.showNews = false;
  r.uiScale = 1.25;
  r.logLines = {"2026/11/28 09:00:00 ==== 启动 v2.0.16 (2026-11-28) ===="};
  return r;
}

// The cells of the page's row with this id, as markup.
std::string row(const std::string& page, const std::string& id) {
  auto start = page.find("<tr id=\"d-" + id + "\">");
  if (start == std::string::npos) return "<no row " + id + ">";
  auto end = page.find("</tr>", start);
  return page.substr(start, end - start);
}

// The text a textarea's markup stands for (the five escapes reversed).
std::string unescaped(std::string s) {
  for (auto [from, to] :
       {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&#34;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}}) {
    for (auto pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + 1))
      s.replace(pos, std::string_view(from).size(), to);
  }
  return s;
}

std::string textareaOf(const std::string& page) {
  std::string open = "<textarea id=\"plainText\" class=\"plain\" readonly>";
  auto start = page.find(open);
  if (start == std::string::npos) return "<no textarea>";
  start += open.size();
  return unescaped(page.substr(start, page.find("</textarea>", start) - start));
}

// Each state the page has words for: in the page's row, in the copied text,
// and in the JSON twin.
TEST(DiagnosticsPage, StatesInThePageTheTextAndTheJson) {
  struct Case {
    std::string name;
    std::function<void(DiagnosticsRecord&)> set;
    std::string rowId, inRow, inText;
    std::function<void(const json&)> checkJson;
  } cases[] = {
      {"no token", [](DiagnosticsRecord& r) { r.tokenSet = false; }, "token",
       "还没有设置令牌：在设置页粘贴令牌后才会检查",
       "令牌：还没有设置令牌：在设置页粘贴令牌后才会检查\n",
       [](const json& j) {
         EXPECT_EQ(j["token"]["state"], "absent");
         EXPECT_TRUE(j["token"]["identity"].is_null());
       }},
      {"token set, not asked this run", [](DiagnosticsRecord&) {}, "token",
       "已设置（本次运行还没有向门户核对身份）", "令牌：已设置（本次运行还没有向门户核对身份）\n",
       [](const json& j) { EXPECT_EQ(j["token"]["state"], "set"); }},
      {"token accepted", [](DiagnosticsRecord& r) { r.tokenIdentity = "王晓明（20190123）"; },
       "token", "门户已接受，身份：王晓明（20190123）",
       "令牌：门户已接受，身份：王晓明（20190123）\n",
       [](const json& j) {
         EXPECT_EQ(j["token"]["state"], "accepted");
         EXPECT_EQ(j["token"]["identity"], "王晓明（20190123）");
       }},
      {"token refused",
       [](DiagnosticsRecord& r) {
         r.tokenState = TokenState{TokenState::Verdict::NotValid, at(1800s)};
       },
       "token", "门户不再接受这个令牌（自 2026-11-28 09:30:00 起）",
       "令牌：门户不再接受这个令牌（自 2026-11-28 09:30:00 起）：请到门户「应用令牌」页生成新令牌，"
       "在设置页保存\n",
       [](const json& j) {
         EXPECT_EQ(j["token"]["state"], "notValid");
         EXPECT_EQ(j["token"]["since"], "2026-11-28 09:30:00");
       }},
      {"a check that failed",
       [](DiagnosticsRecord& r) {
         r.checks[0].record = {at(600s), at(60s), at(600s), "连接失败：<proxy> & \"down\""};
       },
       "check-pending",
       "<th>待办事项</th><td>上次尝试：2026-11-28 09:10:00<br>上次成功：2026-11-28 "
       "09:01:00<br>上次失败：2026-11-28 09:10:00 · 连接失败：&lt;proxy&gt; &amp; &#34;down&#34;",
       "待办事项：\n  上次尝试：2026-11-28 09:10:00\n  上次成功：2026-11-28 09:01:00\n  "
       "上次失败：2026-11-28 09:10:00 · 连接失败：<proxy> & \"down\"\n",
       [](const json& j) {
         const json& c = j["checks"]["pending"];
         EXPECT_EQ(c["lastAttempt"], "2026-11-28 09:10:00");
         EXPECT_EQ(c["lastSuccess"], "2026-11-28 09:01:00");
         EXPECT_EQ(c["lastFailure"], "2026-11-28 09:10:00");
         EXPECT_EQ(c["lastError"], "连接失败：<proxy> & \"down\"");
         EXPECT_TRUE(j["checks"]["notices"]["lastAttempt"].is_null());
       }},
      {"a hold",
       [](DiagnosticsRecord& r) {
         r.checks[1].record = {at(600s), at(0s), at(600s), "服务返回 429"};
         r.checks[1].holdUntil = at(600s + 120s);
       },
       "check-notices", "<br>暂停到：2026-11-28 09:12:00（门户要求稍后再试）",
       "  暂停到：2026-11-28 09:12:00（门户要求稍后再试）\n",
       [](const json& j) {
         EXPECT_EQ(j["checks"]["notices"]["holdUntil"], "2026-11-28 09:12:00");
         EXPECT_TRUE(j["checks"]["pending"]["holdUntil"].is_null());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DiagnosticsRecord r = baseRecord();
    c.set(r);
    std::string page = diagnosticsPage(r, clock0);
    std::string text = diagnosticsText(r, clock0);
    EXPECT_NE(row(page, c.rowId).find(c.inRow), std::string::npos) << row(page, c.rowId);
    EXPECT_NE(text.find(c.inText), std::string::npos) << text;
    // The button copies exactly the text.
    EXPECT_EQ(textareaOf(page), text);
    json j = json::parse(diagnosticsJson(r, clock0));
    c.checkJson(j);
  }
}

TEST(DiagnosticsPage, EveryFieldIsInEachForm) {
  DiagnosticsRecord r = baseRecord();
  r.proxyChoice = "经代理（代理变量 HTTPS_PROXY）";
  r.proxyAddress = "http://proxy.campus.edu:3128";
  r.httpsProxyVar = "http://proxy.campus.edu:3128";
  r.noProxyVar = ".campus.edu";
  r.portalCertificate = platform::PeerCertificate{
      "CN=portal.example.edu", "CN=Campus Inspection CA", at(std::chrono::hours(24 * 30))};
  std::string page = diagnosticsPage(r, clock0), text = diagnosticsText(r, clock0);
  struct Field {
    std::string id, cell, line;
  } fields[] = {
      {"generated", "2026-11-28 10:00:00", "生成时间：2026-11-28 10:00:00"},
      {"version", "2.0.16（构建日期 2026-11-28）", "版本：2.0.16（构建日期 2026-11-28）"},
      {"portal", "https://portal.example.edu", "门户地址：https://portal.example.edu"},
      {"domains", "example.edu · oa.example.edu", "可信域名：example.edu · oa.example.edu"},
      {"config", "RavoApprovalTray\\config.json", "配置文件：C:\\Users\\wang"},
      {"log", "RavoApprovalTray\\app.log", "日志文件：C:\\Users\\wang"},
      {"token", "已设置", "令牌：已设置"},
      {"check-pending", "本次运行还没有检查过", "待办事项：本次运行还没有检查过"},
      {"check-notices", "本次运行还没有检查过", "通知公告：本次运行还没有检查过"},
      {"check-news", "本次运行还没有检查过", "校园新闻：本次运行还没有检查过"},
      {"check-version", "本次运行还没有检查过", "版本更新：本次运行还没有检查过"},
      {"check-ping", "本次运行还没有检查过", "令牌核对：本次运行还没有检查过"},
      {"proxy", "经代理（代理变量 HTTPS_PROXY）：http://proxy.campus.edu:3128",
       "门户连接：经代理（代理变量 HTTPS_PROXY）：http://proxy.campus.edu:3128"},
      {"proxy-vars",
       "HTTPS_PROXY：http://proxy.campus.edu:3128<br>HTTP_PROXY：未设置<br>NO_PROXY：.campus.edu",
       "  HTTPS_PROXY：http://proxy.campus.edu:3128\n  HTTP_PROXY：未设置\n  "
       "NO_PROXY：.campus.edu"},
      {"certificate",
       "签发者：CN=Campus Inspection CA<br>证书主体：CN=portal.example.edu<br>有效期至：2026-12-28 "
       "09:00:00",
       "  签发者：CN=Campus Inspection CA\n  证书主体：CN=portal.example.edu\n  "
       "有效期至：2026-12-28 09:00:00"},
      {"autostart", "开", "开机自动启动：开"},
      {"popup",
       "什么时候弹：只有新的审批才弹<br>停留时长：5 分钟<br>检查间隔：1 分钟<br>校园新闻：不显示",
       "  什么时候弹：只有新的审批才弹\n  停留时长：5 分钟\n  检查间隔：1 分钟\n  "
       "校园新闻：不显示"},
      {"scale", "1.25 倍", "显示缩放：1.25 倍"},
  };
  for (const auto& f : fields) {
    EXPECT_NE(row(page, f.id).find(f.cell), std::string::npos) << f.id << ": " << row(page, f.id);
    EXPECT_NE(text.find(f.line), std::string::npos) << f.id;
  }
  EXPECT_NE(page.find("<pre id=\"d-log-tail\">2026/11/28 09:00:00 ==== 启动"), std::string::npos);
  EXPECT_NE(text.find("【最近 50 行日志】\n2026/11/28 09:00:00 ==== 启动"), std::string::npos);
  EXPECT_NE(page.find("<button id=\"copyBtn\" type=\"button\">复制给服务台</button>"),
            std::string::npos);
  EXPECT_NE(page.find("<a href=\"/\">"), std::string::npos);
  EXPECT_NE(page.find("<a href=\"/diagnostics.json\">"), std::string::npos);

  json j = json::parse(diagnosticsJson(r, clock0));
  for (const char* key :
       {"generatedAt", "version", "buildDate", "portalBase", "trustedDomains", "configPath",
        "logPath", "token", "checks", "proxy", "portalCertificate", "autostart", "popupOn",
        "autoHideSec", "intervalSec", "showNews", "uiScale", "logLines"})
    EXPECT_TRUE(j.contains(key)) << key;
  EXPECT_EQ(j["checks"].size(), kCheckKinds);
  EXPECT_EQ(j["proxy"]["address"], "http://proxy.campus.edu:3128");
  EXPECT_EQ(j["portalCertificate"]["issuer"], "CN=Campus Inspection CA");
  EXPECT_EQ(j["portalCertificate"]["notAfter"], "2026-12-28 09:00:00");
  EXPECT_EQ(j["uiScale"], 1.25);
  EXPECT_EQ(j["autostart"], true);
  EXPECT_EQ(j["logLines"].size(), 1u);
}

TEST(DiagnosticsPage, UnknownAndEmptyValuesHaveWords) {
  DiagnosticsRecord r = baseRecord();
  r.autostart.reset();
  r.logLines.clear();
  r.logPath.clear();
  r.autoHideSec = 0;
  r.intervalSec = 45;
  r.showNews = true;
  r.portalCertificate = platform::PeerCertificate{"CN=x", "CN=Old CA", at(-3600s)};
  std::string text = diagnosticsText(r, clock0);
  for (const char* line :
       {"开机自动启动：读不到\n", "日志文件：（没有打开，写到标准错误）\n",
        "  停留时长：一直显示（手动关闭）\n", "  检查间隔：45 秒\n", "  校园新闻：显示\n",
        "有效期至：2026-11-28 08:00:00（已过期）\n", "【最近 50 行日志】\n（日志是空的）\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  r.portalCertificate.reset();
  EXPECT_NE(diagnosticsText(r, clock0).find("门户证书：本次运行还没有和门户建立过 HTTPS 连接\n"),
            std::string::npos);
  EXPECT_TRUE(json::parse(diagnosticsJson(r, clock0))["portalCertificate"].is_null());
}

// What comes from outside (the log, a portal's text, a certificate's names)
// is shown as text, never as markup, and without controls that could
// reorder the help desk's copy.
TEST(DiagnosticsPage, OutsideTextIsEscapedAndFlattened) {
  DiagnosticsRecord r = baseRecord();
  r.logLines = {"2026/11/28 09:00:00 检查失败: <script>alert(1)</script>",
                "bidi \u202Eevil\u202C & 'x'"};
  r.checks[0].record = {at(1s), {}, at(1s), "门户维护\r\n<img src=x>"};
  r.portalCertificate = platform::PeerCertificate{"CN=<b>x</b>", "CN=\"Inspect\" & Co", at(1s)};
  std::string page = diagnosticsPage(r, clock0);
  EXPECT_EQ(page.find("<script>alert"), std::string::npos);
  EXPECT_EQ(page.find("<img"), std::string::npos);
  EXPECT_EQ(page.find("<b>x"), std::string::npos);
  EXPECT_NE(
      page.find(
          "检查失败: &lt;script&gt;alert(1)&lt;/script&gt;\nbidi evil &amp; &#39;x&#39;</pre>"),
      std::string::npos);
  EXPECT_NE(row(page, "check-pending").find("门户维护 &lt;img src=x&gt;"), std::string::npos);
  EXPECT_NE(row(page, "certificate").find("签发者：CN=&#34;Inspect&#34; &amp; Co"),
            std::string::npos);
  // One script and one style element, both the fixed ones the policy names.
  EXPECT_EQ(page.find("<script>", page.find("<script>") + 1), std::string::npos);
  EXPECT_NE(page.find("<script>" + std::string(diagnosticsScript()) + "</script>"),
            std::string::npos);
  EXPECT_NE(page.find("<style>" + std::string(diagnosticsStyle()) + "</style>"), std::string::npos);
  EXPECT_EQ(page.find(" style=\""), std::string::npos);
}

TEST(DiagnosticsPage, SecretsAreScrubbedFromEveryText) {
  DiagnosticsRecord r = baseRecord();
  const std::string token = "pat_9f8e7d6c5b4a";
  r.logLines = {"检查失败: 门户回显 Bearer " + token, "代理 http://u:s3cret@p:1"};
  r.checks[2].record.lastError = "bad token " + token;
  r.tokenIdentity = "王晓明 " + token;
  r.proxyAddress = "http://p:1 s3cret";
  scrubSecrets(r, {token, "s3cret", "abc"});
  std::string all =
      diagnosticsPage(r, clock0) + diagnosticsText(r, clock0) + diagnosticsJson(r, clock0);
  EXPECT_EQ(all.find(token), std::string::npos);
  EXPECT_EQ(all.find("s3cret"), std::string::npos);
  EXPECT_EQ(r.logLines[0], "检查失败: 门户回显 Bearer ***");
  EXPECT_EQ(r.checks[2].record.lastError, "bad token ***");
  // Too short to be told from ordinary text: left alone.
  r.logLines = {"abc"};
  scrubSecrets(r, {"abc"});
  EXPECT_EQ(r.logLines[0], "abc");
}

TEST(Diagnostics, ProxyAddressesAreShownWithoutTheirUser) {
  struct Case {
    std::string value, shown;
  } cases[] = {
      {"", ""},
      {"http://user:s3cret@proxy.campus.edu:3128", "http://proxy.campus.edu:3128"},
      // Without a scheme the client takes an http proxy; so is it shown.
      {"user:s3cret@proxy.campus.edu:3128", "http://proxy.campus.edu:3128"},
      {"proxy.campus.edu:8080", "http://proxy.campus.edu:8080"},
      {" socks5h://a%40b:p%3Aw@10.0.0.1:1080 ", "socks5h://10.0.0.1:1080"},
  };
  for (const auto& c : cases) EXPECT_EQ(shownProxy(c.value), c.shown) << c.value;
}

TEST(Diagnostics, TheLogsLastLinesOldestFirst) {
  TempDir dir;
  std::string path = platform::joinPath(dir.path(), "app.log");
  auto write = [&](const std::string& bytes) {
    std::ofstream(fsPath(path), std::ios::binary) << bytes;
  };
  std::string many;
  for (int i = 1; i <= 60; ++i) many += "line " + std::to_string(i) + "\r\n";
  write(many);
  auto lines = lastLinesOf(path, 50);
  ASSERT_EQ(lines.size(), 50u);
  EXPECT_EQ(lines.front(), "line 11");
  EXPECT_EQ(lines.back(), "line 60");
  // A file much longer than what is read: the cut first line is left out.
  write(std::string(600 * 1024, 'x') + "\nlast one\nlast two");
  EXPECT_EQ(lastLinesOf(path, 50), (std::vector<std::string>{"last one", "last two"}));
  EXPECT_TRUE(lastLinesOf(platform::joinPath(dir.path(), "missing.log"), 50).empty());
  EXPECT_TRUE(lastLinesOf("", 50).empty());
}

// The record of a running App: its settings, its checks, the proxy the
// client would take for the portal, the certificate the portal showed, and
// nowhere the token or the proxy's password, even where the log holds them.
TEST(Diagnostics, GatheredFromTheAppWithoutASecret) {
  TestApp t;
  App& app = t.app;
  const std::string token = "pat_d1a9n0s7i5c3";
  fake::FakeHttps https;
  ProxyEnv env{"http://wang:s3cret%21@127.0.0.1:3128", "", "localhost"};
  app.portalClient = std::make_unique<PortalClient>(&https, env);
  app.links.portalBase = "https://portal.example.edu";
  {
    std::lock_guard lk(app.stateMu);
    app.cfg.Token = token;
    app.cfg.PopupOn = "never";
    app.cfg.IntervalSec = 120;
  }
  app.ui.uiScale = 1.5;
  fake::FakeHttps::Reply refused{401, {}, ""};
  refused.certificate =
      platform::PeerCertificate{"CN=portal.example.edu", "CN=Campus Inspection CA", at(86400s)};
  const std::string pendingURL = "https://portal.example.edu/portal/api/app/pending_all";
  https.on(pendingURL, refused);
  ASSERT_TRUE(app.portalClient->get(pendingURL, {}, 100));
  {
    std::lock_guard lk(app.stateMu);
    CheckRecord& rec = app.engine.check(CheckKind::Pending);
    rec.lastAttempt = rec.lastFailure = t.fake.clock->now();
    rec.lastError = "令牌无效或已撤销，请重新设置";
  }
  // A log line that holds both, as a portal echo or an old version might write.
  logf("回显 %s %s", token, "s3cret!");

  DiagnosticsRecord r = collectDiagnostics(app);
  EXPECT_TRUE(r.tokenSet);
  EXPECT_EQ(r.popupOn, "never");
  EXPECT_EQ(r.intervalSec, 120);
  EXPECT_EQ(r.uiScale, 1.5);
  EXPECT_EQ(r.configPath, app.configPath);
  EXPECT_EQ(r.logPath, logFilePath());
  EXPECT_EQ(r.portalBase, "https://portal.example.edu");
  EXPECT_EQ(r.checks.size(), kCheckKinds);
  EXPECT_EQ(r.checks[0].record.lastFailure, t.fake.clock->now());
  EXPECT_EQ(r.checks[0].record.lastError, "令牌无效或已撤销，请重新设置");
  EXPECT_EQ(r.proxyChoice, "经代理（代理变量 HTTPS_PROXY）");
  EXPECT_EQ(r.proxyAddress, "http://127.0.0.1:3128");
  EXPECT_EQ(r.httpsProxyVar, "http://127.0.0.1:3128");
  EXPECT_EQ(r.noProxyVar, "localhost");
  ASSERT_TRUE(r.portalCertificate);
  EXPECT_EQ(r.portalCertificate->issuer, "CN=Campus Inspection CA");
  ASSERT_TRUE(r.autostart);
  EXPECT_FALSE(*r.autostart);
  ASSERT_FALSE(r.logLines.empty());
  EXPECT_TRUE(r.logLines.back().ends_with("回显 *** ***")) << r.logLines.back();
  // The request did go through the proxy, with its password.
  ASSERT_EQ(https.requests().size(), 1u);
  EXPECT_EQ(https.requests()[0].proxyPassword, "s3cret!");

  std::string all = diagnosticsPage(r, *t.fake.clock) + diagnosticsText(r, *t.fake.clock) +
                    diagnosticsJson(r, *t.fake.clock);
  for (const std::string& secret : {token, std::string("s3cret"), std::string("wang:")})
    EXPECT_EQ(all.find(secret), std::string::npos) << secret;
  EXPECT_EQ(all.find(token.substr(0, 6)), std::string::npos);  // not even the pill's part

  // A portal that is reached directly.
  app.links.portalBase = "https://localhost:1";
  EXPECT_EQ(collectDiagnostics(app).proxyChoice, "直连（门户是本机，或在 NO_PROXY 里）");
  app.portalClient->proxyEnv = {};
  EXPECT_EQ(collectDiagnostics(app).proxyChoice, "直连（没有设置代理变量）");
}

// Without proxy variables the record shows what the system's settings chose
// for the portal, as the last exchange with it took it.
TEST(Diagnostics, ShowsTheSystemsProxyChoiceForThePortal) {
  TestApp t;
  App& app = t.app;
  fake::FakeHttps https;
  app.portalClient = std::make_unique<PortalClient>(&https, ProxyEnv{});
  app.links.portalBase = "https://Portal.Example.edu";
  const std::string url = "https://portal.example.edu/portal/api/app/pending_all";
  https.on(url, fake::FakeHttps::Reply{200, {}, "{}"});
  EXPECT_EQ(collectDiagnostics(app).proxyChoice, "直连（没有设置代理变量）");  // not asked yet

  https.setSystemProxy({false, "", "proxy.campus.edu:8080", ""});
  ASSERT_TRUE(app.portalClient->get(url, {}, 100));
  DiagnosticsRecord r = collectDiagnostics(app);
  EXPECT_EQ(r.proxyChoice, "系统设置的代理服务器");
  EXPECT_EQ(r.proxyAddress, "http://proxy.campus.edu:8080");

  https.setSystemProxy({false, "", "proxy.campus.edu:8080", "*.example.edu"});
  ASSERT_TRUE(app.portalClient->get(url, {}, 100));
  r = collectDiagnostics(app);
  EXPECT_EQ(r.proxyChoice, "系统设置的代理服务器，直接连接");  // on the bypass list
  EXPECT_EQ(r.proxyAddress, "");
}

}  // namespace
}  // namespace pemra::test
