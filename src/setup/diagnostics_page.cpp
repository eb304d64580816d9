#include "setup/diagnostics_page.h"

#include <nlohmann/json.hpp>

#include "setup/setup_page.h"
#include "util/format.h"
#include "util/time_text.h"
#include "util/utf.h"

namespace pemra {
namespace {

// A portal's error text or a log line beyond this is cut: the page stays readable.
constexpr std::size_t kErrorShown = 300;
constexpr std::size_t kLogLineShown = 1000;

constexpr const char* kNever = "从未";
constexpr const char* kScrubbed = "***";

// One labelled value of the page; a value of several lines keeps them. A
// block is shown as it is (the log), under its section's title alone.
struct Field {
  std::string id, label, value;
  bool block = false;
};

struct Section {
  std::string title;
  std::vector<Field> fields;
  std::string hint;  // under the fields, page only
};

std::string timeText(const platform::Clock& clock, platform::SysTime t) {
  if (t == platform::SysTime{}) return kNever;
  platform::LocalTime l = clock.local(t);
  return dateTimeText(l.year, l.month, l.day, l.hour, l.minute, l.second);
}

nlohmann::ordered_json timeJson(const platform::Clock& clock, platform::SysTime t) {
  if (t == platform::SysTime{}) return nullptr;
  return timeText(clock, t);
}

const char* kindKey(CheckKind k) {
  switch (k) {
    case CheckKind::Pending:
      return "pending";
    case CheckKind::Notices:
      return "notices";
    case CheckKind::News:
      return "news";
    case CheckKind::Version:
      return "version";
    case CheckKind::Ping:
      return "ping";
  }
  return "other";
}

const char* kindName(CheckKind k) {
  switch (k) {
    case CheckKind::Pending:
      return "待办事项";
    case CheckKind::Notices:
      return "通知公告";
    case CheckKind::News:
      return "校园新闻";
    case CheckKind::Version:
      return "版本更新";
    case CheckKind::Ping:
      return "令牌核对";
  }
  return "其它";
}

// The settings page's words for the rules, so both pages say the same.
std::string popupText(const std::string& popupOn) {
  if (popupOn == "new_any") return "有新的待处理事项就弹（推荐）";
  if (popupOn == "new_approval") return "只有新的审批才弹";
  if (popupOn == "never") return "不自动弹，只看悬浮图标上的数字";
  return displayLine(popupOn);
}

std::string secondsText(std::int64_t s) {
  if (s > 0 && s % 60 == 0) return format("%d 分钟", s / 60);
  return format("%d 秒", s);
}

std::string stayText(std::int64_t s) { return s == 0 ? "一直显示（手动关闭）" : secondsText(s); }

std::string freeText(std::string_view s, std::size_t cut) { return runeCut(displayLine(s), cut); }

const char* tokenKey(const DiagnosticsRecord& r) {
  if (!r.tokenSet) return "absent";
  if (r.tokenState && r.tokenState->verdict == TokenState::Verdict::NotValid) return "notValid";
  if (r.tokenState || !r.tokenIdentity.empty()) return "accepted";
  return "set";
}

std::string tokenText(const DiagnosticsRecord& r, const platform::Clock& clock) {
  std::string key = tokenKey(r);
  if (key == "absent") return "还没有设置令牌：在设置页粘贴令牌后才会检查";
  std::string since = r.tokenState && r.tokenState->since != platform::SysTime{}
                          ? timeText(clock, r.tokenState->since)
                          : "";
  if (key == "notValid")
    return "门户不再接受这个令牌" + (since.empty() ? "" : "（自 " + since + " 起）") +
           "：请到门户「应用令牌」页生成新令牌，在设置页保存";
  if (key == "accepted") {
    std::string s = "门户已接受";
    if (!r.tokenIdentity.empty()) s += "，身份：" + freeText(r.tokenIdentity, kErrorShown);
    if (!since.empty()) s += "（自 " + since + " 起）";
    return s;
  }
  return "已设置（本次运行还没有向门户核对身份）";
}

std::string checkText(const CheckDiagnostics& c, const platform::Clock& clock) {
  const CheckRecord& r = c.record;
  std::string s;
  if (r.lastAttempt == platform::SysTime{}) {
    s = "本次运行还没有检查过";
  } else {
    s = "上次尝试：" + timeText(clock, r.lastAttempt) + "\n上次成功：" +
        timeText(clock, r.lastSuccess) + "\n上次失败：" + timeText(clock, r.lastFailure);
    if (r.lastFailure != platform::SysTime{})
      s += " · " + freeText(r.lastError.empty() ? "（没有说明）" : r.lastError, kErrorShown);
  }
  if (c.holdUntil) s += "\n暂停到：" + timeText(clock, *c.holdUntil) + "（门户要求稍后再试）";
  return s;
}

std::string orUnset(const std::string& v) { return v.empty() ? "未设置" : v; }

std::string certificateText(const DiagnosticsRecord& r, const platform::Clock& clock) {
  if (!r.portalCertificate) return "本次运行还没有和门户建立过 HTTPS 连接";
  const platform::PeerCertificate& c = *r.portalCertificate;
  std::string s = "签发者：" + freeText(c.issuer, kErrorShown) + "\n证书主体：" +
                  freeText(c.subject, kErrorShown) + "\n有效期至：" + timeText(clock, c.notAfter);
  if (c.notAfter < r.now) s += "（已过期）";
  return s;
}

std::vector<Section> sectionsOf(const DiagnosticsRecord& r, const platform::Clock& clock) {
  std::vector<Section> out;
  out.push_back(
      {"程序",
       {{"generated", "生成时间", timeText(clock, r.now)},
        {"version", "版本", r.version + "（构建日期 " + r.buildDate + "）"},
        {"portal", "门户地址", r.portalBase},
        {"domains", "可信域名", r.trustedDomains[0] + " · " + r.trustedDomains[1]},
        {"config", "配置文件", orUnset(r.configPath)},
        {"log", "日志文件", r.logPath.empty() ? "（没有打开，写到标准错误）" : r.logPath}},
       ""});
  out.push_back({"令牌", {{"token", "令牌", tokenText(r, clock)}}, ""});
  Section checks{"检查", {}, "时间都是这台电脑的本地时间。"};
  for (const CheckDiagnostics& c : r.checks)
    checks.fields.push_back(
        {std::string("check-") + kindKey(c.kind), kindName(c.kind), checkText(c, clock)});
  out.push_back(std::move(checks));
  out.push_back(
      {"网络",
       {{"proxy", "门户连接",
         r.proxyAddress.empty() ? r.proxyChoice : r.proxyChoice + "：" + r.proxyAddress},
        {"proxy-vars", "代理变量",
         "HTTPS_PROXY：" + orUnset(r.httpsProxyVar) + "\nHTTP_PROXY：" + orUnset(r.httpProxyVar) +
             "\nNO_PROXY：" + orUnset(r.noProxyVar)},
        {"certificate", "门户证书", certificateText(r, clock)}},
       "签发者若不是常见的公共证书机构，而是学校、公司或某台安全设备的名字，说明网络在解开检查 "
       "HTTPS 流量；门户连不上时请把这一项告诉服务台。"});
  out.push_back({"设置",
                 {{"autostart", "开机自动启动",
                   !r.autostart   ? "读不到"
                   : *r.autostart ? "开"
                                  : "关"},
                  {"popup", "提醒规则",
                   "什么时候弹：" + popupText(r.popupOn) + "\n停留时长：" +
                       stayText(r.autoHideSec) + "\n检查间隔：" + secondsText(r.intervalSec) +
                       "\n校园新闻：" + (r.showNews ? "显示" : "不显示")},
                  {"scale", "显示缩放", format("%.2f 倍", r.uiScale)}},
                 ""});
  if (!r.policies.empty()) {
    std::string lines;
    for (const PolicyInForce& p : r.policies)
      lines += p.name + " = " + freeText(p.value, kErrorShown) + "（" + p.where + "）\n";
    lines.pop_back();
    out.push_back({"管理策略",
                   {{"policies", "生效的策略", lines}},
                   "这些设置由学校的管理员决定，设置页里不能更改。"});
  }
  std::string log;
  for (const std::string& line : r.logLines) log += freeText(line, kLogLineShown) + "\n";
  if (log.empty()) log = "（日志是空的）\n";
  log.pop_back();
  out.push_back(
      {format("最近 %d 行日志", kDiagnosticsLogLines), {{"log-tail", "", log, true}}, ""});
  return out;
}

std::vector<std::string> linesOf(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t nl = s.find('\n', start);
    out.push_back(s.substr(start, nl == std::string::npos ? nl : nl - start));
    if (nl == std::string::npos) return out;
    start = nl + 1;
  }
}

std::string plainText(const std::vector<Section>& sections) {
  std::string s = "Pemra 诊断信息\n";
  for (const Section& sec : sections) {
    s += "\n【" + sec.title + "】\n";
    for (const Field& f : sec.fields) {
      std::vector<std::string> lines = linesOf(f.value);
      if (f.block) {
        for (const auto& l : lines) s += l + "\n";
      } else if (lines.size() == 1) {
        s += f.label + "：" + lines[0] + "\n";
      } else {
        s += f.label + "：\n";
        for (const auto& l : lines) s += "  " + l + "\n";
      }
    }
  }
  return s;
}

constexpr const char* kStyle = R"CSS(
*{box-sizing:border-box}
body{margin:0;font-family:"Microsoft YaHei","PingFang SC",system-ui,sans-serif;color:#1f2937;background:linear-gradient(180deg,#e9f0f9 0%,#f6f9fc 42%,#f6f9fc 100%);min-height:100vh}
.wrap{max-width:820px;margin:0 auto;padding:32px 16px 24px}
.head{background:linear-gradient(135deg,#0A5AA8,#005397);color:#fff;border-radius:16px 16px 0 0;padding:22px 28px;display:flex;align-items:center;justify-content:space-between;gap:12px}
.head h1{margin:0;font-size:22px;letter-spacing:1px}
.head p{margin:4px 0 0;font-size:13px;opacity:.85}
.head a{color:#fff;font-size:13px;white-space:nowrap}
.card{background:#fff;border-radius:0 0 16px 16px;box-shadow:0 10px 30px rgba(15,61,102,.12);padding:8px 28px 20px}
.sec{padding:18px 0;border-top:1px solid #eef2f8}
.card>.sec:first-child{border-top:none}
.sec h2{margin:0 0 10px;font-size:16px;color:#0f3d66;display:flex;align-items:center}
.sec h2:before{content:"";display:inline-block;width:4px;height:16px;border-radius:2px;background:#005397;margin-right:8px}
.hint{margin:10px 0 0;font-size:13px;color:#8b98aa;line-height:1.6}
table{width:100%;border-collapse:collapse;font-size:14px}
th{width:132px;text-align:left;vertical-align:top;font-weight:normal;color:#4b5563;padding:6px 12px 6px 0}
td{padding:6px 0;line-height:1.6;word-break:break-all}
pre{margin:0;padding:12px;border-radius:10px;background:#f6f9fc;border:1px solid #eef2f8;font:12px/1.5 Consolas,monospace;white-space:pre-wrap;word-break:break-all;max-height:420px;overflow:auto}
.row{display:flex;align-items:center;gap:12px}
button{height:40px;border:none;border-radius:10px;padding:0 20px;font-size:14px;background:#005397;color:#fff;cursor:pointer}
button:hover{background:#0062b0}
.state{font-size:13px;color:#2e7d32}
.plain{display:none;width:100%;height:240px;margin-top:12px;font:12px/1.5 Consolas,monospace;border:1px solid #d5deea;border-radius:10px;padding:10px}
.plain.shown{display:block}
.foot{text-align:center;font-size:12px;color:#8b98aa;margin-top:16px}
.foot a{color:#8b98aa}
@media (max-width:560px){.head,.card{padding-left:16px;padding-right:16px}th{width:96px}}
)CSS";

constexpr const char* kScript = R"JS(
(function () {
  var button = document.getElementById("copyBtn");
  var box = document.getElementById("plainText");
  var msg = document.getElementById("copyMsg");
  function report(ok) {
    msg.textContent = ok ? "已复制，可以粘贴给服务台了" : "没能自动复制：请在下面的文本框里全选后复制";
  }
  // Without the clipboard interface the text is shown and selected, so that
  // the copy command (or the user's own Ctrl+C) takes it.
  function byHand() {
    box.classList.add("shown");
    box.focus();
    box.select();
    try { return document.execCommand("copy"); } catch (e) { return false; }
  }
  button.addEventListener("click", function () {
    var text = box.value;
    if (navigator.clipboard && navigator.clipboard.writeText) {
      navigator.clipboard.writeText(text).then(function () { report(true); },
                                               function () { report(byHand()); });
    } else {
      report(byHand());
    }
  });
})();
)JS";

constexpr const char* kHead = R"HTML(<!doctype html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Pemra · 诊断信息</title>
<style>)HTML";

constexpr const char* kAfterStyle = R"HTML(</style>
</head>
<body>
<div class="wrap">
<div class="head">
<div><h1>诊断信息</h1><p>收不到提醒？这里是程序现在的状态，可以整页复制给服务台。</p></div>
<a href="/">← 返回设置</a>
</div>
<div class="card">
<div class="sec">
<h2>复制给服务台</h2>
<div class="row"><button id="copyBtn" type="button">复制给服务台</button><span class="state" id="copyMsg"></span></div>
<textarea id="plainText" class="plain" readonly>)HTML";

constexpr const char* kAfterPlain = R"HTML(</textarea>
<p class="hint">复制的内容就是这一页的全部文字，不含令牌，也不含代理的用户名和密码。</p>
</div>
)HTML";

}  // namespace

void scrubSecrets(DiagnosticsRecord& r, const std::vector<std::string>& secrets) {
  auto scrub = [&](std::string& s) {
    for (const std::string& secret : secrets) {
      if (secret.size() < kShortestScrubbed) continue;
      for (std::size_t at = s.find(secret); at != std::string::npos;
           at = s.find(secret, at + std::string_view(kScrubbed).size()))
        s.replace(at, secret.size(), kScrubbed);
    }
  };
  for (std::string* s :
       {&r.version, &r.buildDate, &r.portalBase, &r.trustedDomains[0], &r.trustedDomains[1],
        &r.configPath, &r.logPath, &r.tokenIdentity, &r.proxyChoice, &r.proxyAddress,
        &r.httpsProxyVar, &r.httpProxyVar, &r.noProxyVar, &r.popupOn})
    scrub(*s);
  for (CheckDiagnostics& c : r.checks) scrub(c.record.lastError);
  if (r.portalCertificate) {
    scrub(r.portalCertificate->issuer);
    scrub(r.portalCertificate->subject);
  }
  for (std::string& line : r.logLines) scrub(line);
}

std::string diagnosticsText(const DiagnosticsRecord& r, const platform::Clock& clock) {
  return plainText(sectionsOf(r, clock));
}

std::string diagnosticsPage(const DiagnosticsRecord& r, const platform::Clock& clock) {
  std::vector<Section> sections = sectionsOf(r, clock);
  std::string page;
  page.reserve(16000);
  page += kHead;
  page += kStyle;
  page += kAfterStyle;
  page += htmlEscape(plainText(sections));
  page += kAfterPlain;
  for (const Section& sec : sections) {
    page += "<div class=\"sec\">\n<h2>" + htmlEscape(sec.title) + "</h2>\n";
    bool inTable = false;
    for (const Field& f : sec.fields) {
      if (f.block) {
        if (inTable) page += "</table>\n";
        inTable = false;
        page += "<pre id=\"d-" + f.id + "\">" + htmlEscape(f.value) + "</pre>\n";
        continue;
      }
      if (!inTable) page += "<table>\n";
      inTable = true;
      std::string value;
      for (const std::string& line : linesOf(f.value))
        value += (value.empty() ? "" : "<br>") + htmlEscape(line);
      page += "<tr id=\"d-" + f.id + "\"><th>" + htmlEscape(f.label) + "</th><td>" + value +
              "</td></tr>\n";
    }
    if (inTable) page += "</table>\n";
    if (!sec.hint.empty()) page += "<p class=\"hint\">" + htmlEscape(sec.hint) + "</p>\n";
    page += "</div>\n";
  }
  page += "</div>\n<div class=\"foot\">v" + htmlEscape(r.version) +
          " · Dellmoor · <a href=\"/diagnostics.json\">JSON</a></div>\n</div>\n<script>";
  page += kScript;
  page += "</script>\n</body>\n</html>\n";
  return page;
}

std::string diagnosticsJson(const DiagnosticsRecord& r, const platform::Clock& clock) {
  using nlohmann::ordered_json;
  ordered_json checks = ordered_json::object();
  for (const CheckDiagnostics& c : r.checks) {
    const CheckRecord& k = c.record;
    checks[kindKey(c.kind)] = {
        {"lastAttempt", timeJson(clock, k.lastAttempt)},
        {"lastSuccess", timeJson(clock, k.lastSuccess)},
        {"lastFailure", timeJson(clock, k.lastFailure)},
        {"lastError",
         k.lastFailure == platform::SysTime{} ? ordered_json(nullptr) : ordered_json(k.lastError)},
        {"holdUntil", c.holdUntil ? timeJson(clock, *c.holdUntil) : ordered_json(nullptr)},
    };
  }
  ordered_json cert = nullptr;
  if (r.portalCertificate)
    cert = {{"issuer", r.portalCertificate->issuer},
            {"subject", r.portalCertificate->subject},
            {"notAfter", timeJson(clock, r.portalCertificate->notAfter)}};
  ordered_json tokenSince = nullptr;
  if (r.tokenState) tokenSince = timeJson(clock, r.tokenState->since);
  ordered_json policies = ordered_json::array();
  for (const PolicyInForce& p : r.policies)
    policies.push_back({{"name", p.name}, {"value", p.value}, {"where", p.where}});
  ordered_json j = {
      {"generatedAt", timeJson(clock, r.now)},
      {"version", r.version},
      {"buildDate", r.buildDate},
      {"portalBase", r.portalBase},
      {"trustedDomains", ordered_json::array({r.trustedDomains[0], r.trustedDomains[1]})},
      {"configPath", r.configPath},
      {"logPath", r.logPath},
      {"token",
       {{"state", tokenKey(r)},
        {"identity",
         r.tokenIdentity.empty() ? ordered_json(nullptr) : ordered_json(r.tokenIdentity)},
        {"since", tokenSince}}},
      {"checks", checks},
      {"proxy",
       {{"choice", r.proxyChoice},
        {"address", r.proxyAddress.empty() ? ordered_json(nullptr) : ordered_json(r.proxyAddress)},
        {"httpsProxy", r.httpsProxyVar},
        {"httpProxy", r.httpProxyVar},
        {"noProxy", r.noProxyVar}}},
      {"portalCertificate", cert},
      {"autostart", r.autostart ? ordered_json(*r.autostart) : ordered_json(nullptr)},
      {"popupOn", r.popupOn},
      {"autoHideSec", r.autoHideSec},
      {"intervalSec", r.intervalSec},
      {"showNews", r.showNews},
      {"uiScale", r.uiScale},
      {"policies", policies},
      {"logLines", r.logLines},
  };
  return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string_view diagnosticsScript() { return kScript; }
std::string_view diagnosticsStyle() { return kStyle; }

}  // namespace pemra
