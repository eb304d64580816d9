#include <gtest/gtest.h>

#include <mutex>

#include "context/version.h"
#include "setup/diagnostics_page.h"
#include "setup/reply_headers.h"
#include "setup/setup_page.h"
#include "support/test_app.h"
#include "util/base64.h"

namespace pemra {
namespace {

using test::TestApp;

std::string pill(const std::string& page) {
  auto start = page.find("<div class=\"pill ");
  return page.substr(start, page.find("</div>", start) - start);
}

TEST(SetupPage, PillShowsTheTokenStateAndItsFirstSixBytes) {
  struct Case {
    std::string token, expected;
  } cases[] = {
      {"", "<div class=\"pill off\">还没有设置令牌"},
      {"abcdefghij", "<div class=\"pill on\">已设置：abcdef…"},
      {"abcd", "<div class=\"pill on\">已设置：abcd…"},
      {"<&'\">x", "<div class=\"pill on\">已设置：&lt;&amp;&#39;&#34;&gt;x…"},
      // Six bytes at most, cut where a character ends, never inside one.
      {"令牌令牌令牌", "<div class=\"pill on\">已设置：令牌…"},
      {"abcde令牌", "<div class=\"pill on\">已设置：abcde…"},
      {"ab😀cd", "<div class=\"pill on\">已设置：ab😀…"},
  };
  TestApp t;
  for (const auto& c : cases) {
    {
      std::lock_guard lk(t.app.stateMu);
      t.app.cfg.Token = c.token;
    }
    EXPECT_EQ(pill(setupPage(t.app, "")), c.expected) << c.token;
  }
}

TEST(SetupPage, MessageIsShownAsTextNeverAsMarkup) {
  TestApp t;
  std::string page = setupPage(t.app, "<b>x</b> & 'y' \"z\"");
  EXPECT_NE(
      page.find("<div class=\"msg\">&lt;b&gt;x&lt;/b&gt; &amp; &#39;y&#39; &#34;z&#34;</div>"),
      std::string::npos);
  EXPECT_EQ(page.find("<b>x</b>"), std::string::npos);
}

TEST(SetupPage, WithoutMessageTheCardBeginsWithTheTokenSection) {
  TestApp t;
  std::string page = setupPage(t.app, "");
  EXPECT_EQ(page.find("class=\"msg\""), std::string::npos);
  EXPECT_NE(page.find("<div class=\"card\">\n<div class=\"sec\">\n<h2>连接令牌</h2>"),
            std::string::npos);
}

TEST(SetupPage, CarriesTokenLinkFormsListsSwitchAndVersion) {
  TestApp t;
  t.app.links.portalBase = "https://portal.example.edu";
  std::string page = setupPage(t.app, "");
  for (
      const char* part : {
          "<html lang=\"zh-CN\">",
          "<meta charset=\"utf-8\">",
          "content=\"width=device-width, initial-scale=1\"",
          "<title>Pemra · 设置</title>",
          "<h1>Pemra</h1><p>待办 · 公告提醒，缩小到托盘常驻</p>",
          "令牌等同于你本人。去 <a href=\"https://portal.example.edu/portal/app-token.html\" "
          "target=\"_blank\" style=\"color:#005397\">portal.example.edu → 我的事项 → 🔑 "
          "应用令牌</a> "
          "生成后粘贴到这里。",
          "<form method=\"post\" action=\"/save\">",
          "name=\"token\" id=\"tk\" autocomplete=\"off\" spellcheck=\"false\"",
          "<button type=\"submit\">保存并开始使用</button>",
          "<h2>提醒规则</h2>\n<p class=\"hint\">决定什么时候弹卡片、弹出来停留多久。</p>",
          "<option value=\"new_any\">有新的待处理事项就弹（推荐）</option>\n"
          "<option value=\"new_approval\">只有新的审批才弹</option>\n"
          "<option value=\"never\">不自动弹，只看悬浮图标上的数字</option>",
          "<option value=\"0\">一直显示（手动关闭）</option>\n<option value=\"30\">30 秒</option>\n"
          "<option value=\"60\">1 分钟</option>\n<option value=\"300\">5 分钟</option>\n"
          "<option value=\"600\">10 分钟</option>",
          "<select id=\"interval\">\n<option value=\"30\">30 秒</option>\n<option value=\"60\">1 "
          "分钟</option>\n<option value=\"120\">2 分钟</option>\n<option value=\"300\">5 "
          "分钟</option>",
          "<button id=\"btnRules\" type=\"button\">保存规则</button><span class=\"state\" "
          "id=\"rulesMsg\"></span>",
          "<input type=\"checkbox\" id=\"showNews\">",
          "<label for=\"quietOn\">安静时段</label><input type=\"checkbox\" id=\"quietOn\"><input "
          "type=\"time\" id=\"quietFrom\" value=\"22:00\"><span>到</span><input type=\"time\" "
          "id=\"quietTo\" value=\"07:30\">",
          "<label for=\"quietWeekends\">周末</label><input type=\"checkbox\" "
          "id=\"quietWeekends\"><span>周末不自动弹出</span>",
          "在面板里显示「校园新闻」<small>默认关闭。打开后只在面板里出现，不弹窗、不计数。</small>",
          "新闻只是顺带看看，不是必须知道的消息，所以默认不显示、也不提醒。",
          "<p class=\"hint\">退出后托盘图标消失，下次双击程序可重新启动。</p>",
          "<form method=\"post\" action=\"/quit\"><button class=\"ghost\" "
          "type=\"submit\">退出Pemra</button></form>",
          "令牌只保存在这台电脑（DPAPI 加密）；泄露了就去门户「应用令牌」页撤销，立刻失效。",
          "<p class=\"tip\">收不到提醒？<a href=\"/diagnostics\" "
          "id=\"diagLink\">查看诊断信息</a>，可以一键复制给服务台。</p>",
          "<div class=\"foot\">v2.0.16 · Dellmoor</div>",
          "保存失败，请重试",
          "已保存 ✓ 立刻生效",
      })
    EXPECT_NE(page.find(part), std::string::npos) << part;
  // Nothing from outside: no external script, style sheet, font or image.
  for (const char* outside : {"src=", "<link", "@import", "url("})
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
}

TEST(SetupPage, TokenLinkTextIsTheBaseHostName) {
  struct Case {
    std::string base, host;
  } cases[] = {
      {"https://localhost:18443/t-abc", "localhost"},
      {"https://portal.example.edu", "portal.example.edu"},
      {"https://[::1]:443", "::1"},
      {"https://user@host.example:8443/x", "host.example"},
  };
  for (const auto& c : cases) EXPECT_EQ(hostOfBase(c.base), c.host) << c.base;
}

TEST(SetupPage, FixedPagesCarryTheirTextsAndEscapeTheIdentity) {
  std::string quit = quitPage();
  EXPECT_NE(quit.find("<title>已退出</title>"), std::string::npos);
  EXPECT_NE(quit.find("Pemra已退出"), std::string::npos);
  EXPECT_NE(quit.find("托盘图标已移除。下次双击 exe 可重新启动。"), std::string::npos);
  std::string saved = savedPage("王<晓>明（2019&0123）");
  EXPECT_NE(saved.find("<title>已保存</title>"), std::string::npos);
  EXPECT_NE(saved.find("✓ 已保存"), std::string::npos);
  EXPECT_NE(saved.find("<p>身份：王&lt;晓&gt;明（2019&amp;0123）<br>"
                       "可以关掉这个页面了，程序已缩到右下角托盘。</p>"),
            std::string::npos);
}

// One directive of a content policy: its sources, each followed by a space.
std::string directive(const std::string& policy, const std::string& name) {
  auto at = (" " + policy).find(" " + name + " ");
  if (at == std::string::npos) return "";
  auto end = policy.find(';', at);
  return policy.substr(at + name.size() + 1, end - at - name.size() - 1) + " ";
}

std::string contentPolicy(platform::Sha256& sha) {
  for (const auto& [name, value] : replyHeaders(sha))
    if (name == "Content-Security-Policy") return value;
  return "";
}

// Every inline script, style element and style attribute of the three pages,
// as served, is allowed by the reply's policy through its digest, and nothing
// inline runs that the policy does not name: an edit of a page that adds
// code without its digest fails here, not in the user's browser.
TEST(SetupPage, ContentPolicyAllowsEachInlineBlockByItsDigest) {
  TestApp t;
  std::string policy = contentPolicy(*t.app.os.sha256);
  std::string scripts = directive(policy, "script-src"), styles = directive(policy, "style-src");
  EXPECT_EQ(directive(policy, "default-src"), "'none' ");
  EXPECT_EQ(directive(policy, "frame-ancestors"), "'none' ");
  EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos);
  EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
  auto source = [&](std::string_view text) {
    auto run = t.app.os.sha256->begin();
    EXPECT_TRUE(run.has_value());
    (*run)->update(text);
    auto d = (*run)->finish();
    return "'sha256-" +
           base64Encode(std::string_view(reinterpret_cast<const char*>(d->data()), d->size())) +
           "' ";
  };
  // Each stretch of page between open and close, as the browser digests it.
  auto each = [](const std::string& page, const std::string& open, const std::string& close) {
    std::vector<std::string> out;
    for (auto at = page.find(open); at != std::string::npos; at = page.find(open, at)) {
      at += open.size();
      auto end = page.find(close, at);
      out.push_back(page.substr(at, end - at));
    }
    return out;
  };
  int blocks = 0;
  DiagnosticsRecord diagnostics;
  diagnostics.checks.push_back({});
  diagnostics.logLines = {"<script>x</script>", "style=\"x\""};
  for (const std::string& page : {setupPage(t.app, "<i>msg</i>"), quitPage(), savedPage("x"),
                                  diagnosticsPage(diagnostics, *t.app.os.clock)}) {
    for (const auto& text : each(page, "<script>", "</script>")) {
      EXPECT_NE(scripts.find(source(text)), std::string::npos) << text.substr(0, 60);
      ++blocks;
    }
    for (const auto& text : each(page, "<style>", "</style>")) {
      EXPECT_NE(styles.find(source(text)), std::string::npos) << text.substr(0, 60);
      ++blocks;
    }
    for (const auto& text : each(page, " style=\"", "\"")) {
      EXPECT_NE(styles.find(source(text)), std::string::npos) << text;
      EXPECT_NE(styles.find("'unsafe-hashes'"), std::string::npos);
      ++blocks;
    }
    // Code the policy could only allow wholesale.
    EXPECT_EQ(page.find("<script "), std::string::npos);
    EXPECT_EQ(page.find(" onclick="), std::string::npos);
    EXPECT_EQ(page.find(" onload="), std::string::npos);
    EXPECT_EQ(page.find("javascript:"), std::string::npos);
  }
  // Two scripts, four style elements, three style attributes.
  EXPECT_EQ(blocks, 9);
}

// A system whose SHA-256 fails still gets a page that works and cannot be framed.
TEST(SetupPage, WithoutDigestsThePolicyStillForbidsFraming) {
  struct Broken : platform::Sha256 {
    std::expected<std::unique_ptr<platform::Sha256Run>, std::string> begin() override {
      return std::unexpected(std::string("no provider"));
    }
  } broken;
  HttpHeaders headers = replyHeaders(broken);
  HttpHeaders expected = {
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Content-Security-Policy", "form-action 'self'; base-uri 'none'; frame-ancestors 'none'"}};
  EXPECT_EQ(headers, expected);
}

}  // namespace
}  // namespace pemra
