#include "setup/setup_page.h"

#include <mutex>

#include "context/version.h"
#include "setup/diagnostics_page.h"
#include "util/utf.h"

namespace pemra {
namespace {

// The token's first bytes shown in the pill: enough to recognise it, too few to use it.
constexpr std::size_t kTokenShownBytes = 6;
// What personal access tokens of the portal begin with.
constexpr const char* kTokenPrefix = "pat_";

// The pages' style attributes; the reply headers allow each by its digest.
constexpr const char* kAccentColour = "color:#005397";
constexpr const char* kSavedColour = "color:#2e7d32";

constexpr const char* kHeadUpToStyle = R"HTML(<!doctype html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Pemra · 设置</title>
<style>)HTML";

constexpr const char* kPageStyle = R"CSS(
*{box-sizing:border-box}
body{margin:0;font-family:"Microsoft YaHei","PingFang SC",system-ui,sans-serif;color:#1f2937;background:linear-gradient(180deg,#e9f0f9 0%,#f6f9fc 42%,#f6f9fc 100%);min-height:100vh}
.wrap{max-width:680px;margin:0 auto;padding:32px 16px 24px}
.head{background:linear-gradient(135deg,#0A5AA8,#005397);color:#fff;border-radius:16px 16px 0 0;padding:22px 28px;display:flex;align-items:center;justify-content:space-between;gap:12px}
.head h1{margin:0;font-size:22px;letter-spacing:1px}
.head p{margin:4px 0 0;font-size:13px;opacity:.85}
.pill{border-radius:999px;padding:6px 14px;font-size:13px;background:rgba(255,255,255,.18);border:1px solid rgba(255,255,255,.35);white-space:nowrap}
.pill.on{background:rgba(76,200,120,.35);border-color:rgba(160,240,190,.6)}
.card{background:#fff;border-radius:0 0 16px 16px;box-shadow:0 10px 30px rgba(15,61,102,.12);padding:8px 28px 20px}
.sec{padding:20px 0;border-top:1px solid #eef2f8}
.card>.sec:first-child,.msg+.sec{border-top:none}
.sec h2{margin:0 0 6px;font-size:16px;color:#0f3d66;display:flex;align-items:center}
.sec h2:before{content:"";display:inline-block;width:4px;height:16px;border-radius:2px;background:#005397;margin-right:8px}
.hint{margin:0 0 14px;font-size:13px;color:#8b98aa;line-height:1.6}
.hint a{color:#005397}
.row{display:flex;align-items:center;gap:12px;margin:10px 0}
.row label{width:132px;flex:none;font-size:14px}
input[type=text],select{flex:1;min-width:0;height:40px;border:1px solid #d5deea;border-radius:10px;padding:0 12px;font-size:14px;background:#fff;color:#1f2937}
input[type=time]{height:40px;border:1px solid #d5deea;border-radius:10px;padding:0 10px;font-size:14px;background:#fff;color:#1f2937}
input[type=time]:disabled{color:#b4bfcd;background:#f6f9fc}
.row input[type=checkbox]{width:18px;height:18px;margin:0;flex:none;accent-color:#005397}
.row span{font-size:14px}
#tk{font-family:Consolas,monospace}
button{height:40px;border:none;border-radius:10px;padding:0 20px;font-size:14px;background:#005397;color:#fff;cursor:pointer}
button:hover{background:#0062b0}
button.ghost{background:#fff;color:#c62828;border:1px solid #f0c4c4}
button.ghost:hover{background:#fff5f5}
.state{margin-left:12px;font-size:13px;color:#2e7d32}
.state.err{color:#c62828}
#hotkey{flex:none;width:180px;font-family:Consolas,monospace}
.msg{margin:16px 0 0;padding:10px 14px;border-radius:10px;background:#fff7e6;border:1px solid #ffe1a8;color:#8a5a00;font-size:14px}
.switch{display:flex;align-items:center;gap:12px;cursor:pointer}
.switch input{display:none}
.track{position:relative;width:46px;height:26px;flex:none;border-radius:13px;background:#c9d2de;transition:background .2s}
.track:after{content:"";position:absolute;top:3px;left:3px;width:20px;height:20px;border-radius:50%;background:#fff;box-shadow:0 1px 3px rgba(0,0,0,.25);transition:left .2s}
.switch input:checked+.track{background:#005397}
.switch input:checked+.track:after{left:23px}
.switch small{display:block;color:#8b98aa;font-size:12px;margin-top:2px}
.tip{margin:12px 0 0;font-size:12px;color:#8b98aa;line-height:1.6}
.tip a{color:#005397}
.foot{text-align:center;font-size:12px;color:#8b98aa;margin-top:16px}
.managed select,.managed input,.managed .track{opacity:.55;cursor:not-allowed}
select:disabled{background:#f1f4f8;color:#6b7280}
.admin{flex:none;font-size:12px;color:#8b98aa;white-space:nowrap}
@media (max-width:560px){.head,.card{padding-left:16px;padding-right:16px}.row{flex-wrap:wrap}.row label{width:100%}}
)CSS";

constexpr const char* kAfterStyle = R"HTML(</style>
</head>
<body>
<div class="wrap">
<div class="head">
<div><h1>Pemra</h1><p>待办 · 公告提醒，缩小到托盘常驻</p></div>
<div class="pill )HTML";

constexpr const char* kAfterPillClass = R"HTML(">)HTML";

constexpr const char* kAfterState = R"HTML(</div>
</div>
<div class="card">
)HTML";

constexpr const char* kTokenSecStart = R"HTML(<div class="sec">
<h2>连接令牌</h2>
<p class="hint">令牌等同于你本人。去 <a href=")HTML";

constexpr const char* kAfterTokenLink = R"HTML(" target="_blank" style=")HTML";
constexpr const char* kAfterLinkStyle = R"HTML(">)HTML";

constexpr const char* kAfterLinkText = R"HTML( → 我的事项 → 🔑 应用令牌</a> 生成后粘贴到这里。</p>
<form method="post" action="/save">
<div class="row"><input type="text" name="token" id="tk" autocomplete="off" spellcheck="false" placeholder=")HTML";

constexpr const char* kRestUpToVersion =
    R"HTML(……"><button type="submit">保存并开始使用</button></div>
</form>
</div>
<div class="sec">
<h2>提醒规则</h2>
<p class="hint">决定什么时候弹卡片、弹出来停留多久。</p>
<div class="row"><label for="popupOn">什么时候弹</label><select id="popupOn">
<option value="new_any">有新的待处理事项就弹（推荐）</option>
<option value="new_approval">只有新的审批才弹</option>
<option value="never">不自动弹，只看悬浮图标上的数字</option>
</select></div>
<div class="row"><label for="autoHide">停留时长</label><select id="autoHide">
<option value="0">一直显示（手动关闭）</option>
<option value="30">30 秒</option>
<option value="60">1 分钟</option>
<option value="300">5 分钟</option>
<option value="600">10 分钟</option>
</select></div>
<div class="row"><label for="interval">检查间隔</label><select id="interval">
<option value="30">30 秒</option>
<option value="60">1 分钟</option>
<option value="120">2 分钟</option>
<option value="300">5 分钟</option>
</select></div>
<div class="row"><label for="quietOn">安静时段</label><input type="checkbox" id="quietOn"><input type="time" id="quietFrom" value="22:00"><span>到</span><input type="time" id="quietTo" value="07:30"></div>
<div class="row"><label for="quietWeekends">周末</label><input type="checkbox" id="quietWeekends"><span>周末不自动弹出</span></div>
<p class="tip">安静时段（可以跨过午夜）和周末里不自动弹出，也不发每天的提醒；托盘和悬浮图标照常更新，结束后合并弹出一次。演示、全屏时也会这样等一等。</p>
<div class="row"><button id="btnRules" type="button">保存规则</button><span class="state" id="rulesMsg"></span></div>
</div>
<div class="sec">
<h2>显示内容</h2>
<p class="hint">新闻只是顺带看看，不是必须知道的消息，所以默认不显示、也不提醒。</p>
<label class="switch"><input type="checkbox" id="showNews"><span class="track"></span><span>在面板里显示「校园新闻」<small>默认关闭。打开后只在面板里出现，不弹窗、不计数。</small></span></label>
</div>
<div class="sec">
<h2>键盘</h2>
<p class="hint">按下快捷键打开面板：方向键或 Tab 在各行和收起按钮间移动，Enter 打开，Delete 收起卡片，Esc 隐藏面板。</p>
<div class="row"><label for="hotkey">打开面板的快捷键</label><input type="text" id="hotkey" autocomplete="off" spellcheck="false" placeholder="Ctrl+Alt+R"><button id="btnHotkey" type="button">保存快捷键</button></div>
<div class="row"><span class="state" id="hotkeyMsg"></span></div>
</div>
<div class="sec">
<h2>其它</h2>
<p class="hint">退出后托盘图标消失，下次双击程序可重新启动。</p>
<form method="post" action="/quit"><button class="ghost" type="submit">退出Pemra</button></form>
<p class="tip">令牌只保存在这台电脑（DPAPI 加密）；泄露了就去门户「应用令牌」页撤销，立刻失效。</p>
<p class="tip">收不到提醒？<a href="/diagnostics" id="diagLink">查看诊断信息</a>，可以一键复制给服务台。</p>
</div>
</div>
<div class="foot">v)HTML";

constexpr const char* kFootUpToScript = R"HTML( · Dellmoor</div>
</div>
<script>)HTML";

constexpr const char* kPageScript = R"JS(
(function () {
  function $(id) { return document.getElementById(id); }
  function post(body) {
    return fetch("/settings", {method: "POST", headers: {"Content-Type": "application/json"}, body: JSON.stringify(body)})
      .then(function (r) { return r.json(); })
      .then(function (j) { return {ok: !!(j && j.ok === true), reply: j}; },
            function (e) { return {ok: false, reply: e && e.message}; });
  }
  fetch("/settings").then(function (r) { return r.json(); }).then(function (s) {
    if (!s || s.ok !== true) return;
    $("popupOn").value = s.popupOn || "new_any";
    $("autoHide").value = s.autoHideSec ? String(s.autoHideSec) : "0";
    $("interval").value = s.intervalSec ? String(s.intervalSec) : "30";
    $("showNews").checked = s.showNews === true;
    if (s.quietFrom && s.quietTo) {
      $("quietOn").checked = true;
      $("quietFrom").value = s.quietFrom;
      $("quietTo").value = s.quietTo;
    }
    $("quietWeekends").checked = s.quietWeekends === true;
    quietShown();
    // What a policy decides is shown with its value, greyed out, not to be changed here.
    var fields = {popupOn: "popupOn", autoHideSec: "autoHide", intervalSec: "interval", showNews: "showNews",
                  quietHours: "quietOn", quietWeekends: "quietWeekends"};
    (s.managed || []).forEach(function (key) {
      var box = $(fields[key]);
      if (!box) return;
      box.disabled = true;
      if (key === "quietHours") $("quietFrom").disabled = $("quietTo").disabled = true;
      // A policy's value that the list does not offer is shown as it is.
      if (box.tagName === "SELECT" && box.selectedIndex === -1) {
        var v = String(s[key]);
        box.add(new Option(v + " 秒", v));
        box.value = v;
      }
      var holder = box.parentNode;
      holder.classList.add("managed");
      var note = document.createElement("span");
      note.className = "admin";
      note.textContent = "由管理员设置";
      holder.appendChild(note);
    });
    if (typeof s.intervalMinSec === "number") {
      Array.prototype.forEach.call($("interval").options, function (o) {
        o.disabled = Number(o.value) < s.intervalMinSec;
      });
    }
    if (typeof s.hotkey === "string" && !$("hotkey").value) $("hotkey").value = s.hotkey;
  }).catch(function () {});
  function quietShown() {
    $("quietFrom").disabled = $("quietTo").disabled = !$("quietOn").checked;
  }
  quietShown();
  $("quietOn").addEventListener("change", quietShown);
  $("btnHotkey").addEventListener("click", function () {
    var msg = $("hotkeyMsg");
    msg.className = "state";
    msg.textContent = "保存中…";
    post({hotkey: $("hotkey").value}).then(function (r) {
      if (r.ok) {
        msg.textContent = r.reply.hotkeyOn === false ? "已保存，但这个快捷键已被其他程序占用，暂时不能用" : "已保存 ✓ 立刻生效";
        if (r.reply.hotkeyOn === false) msg.className = "state err";
        return;
      }
      msg.className = "state err";
      msg.textContent = r.reply && typeof r.reply.error === "string" ? r.reply.error : "保存失败";
    });
  });
  $("btnRules").addEventListener("click", function () {
    var on = $("quietOn").checked;
    $("rulesMsg").textContent = "保存中…";
    var rules = {popupOn: $("popupOn").value, autoHideSec: Number($("autoHide").value), intervalSec: Number($("interval").value),
                 quietFrom: on ? $("quietFrom").value : "", quietTo: on ? $("quietTo").value : "", quietWeekends: $("quietWeekends").checked};
    if ($("popupOn").disabled) delete rules.popupOn;
    if ($("autoHide").disabled) delete rules.autoHideSec;
    if ($("interval").disabled) delete rules.intervalSec;
    if ($("quietOn").disabled) { delete rules.quietFrom; delete rules.quietTo; }
    if ($("quietWeekends").disabled) delete rules.quietWeekends;
    post(rules)
      .then(function (r) {
        var kept = r.ok && r.reply && r.reply.managed && r.reply.managed.length;
        $("rulesMsg").textContent = r.ok ? "已保存 ✓ 立刻生效" + (kept ? "（由管理员设置的项未改）" : "") : "保存失败";
      });
  });
  $("showNews").addEventListener("change", function () {
    var box = this, on = box.checked;
    post({showNews: on}).then(function (r) {
      if (!r.ok) { box.checked = !on; alert("保存失败，请重试"); }
    });
  });
})();
)JS";

constexpr const char* kAfterScript = R"HTML(</script>
</body>
</html>
)HTML";

constexpr const char* kSmallPageStyle = R"CSS(
body{margin:0;font-family:"Microsoft YaHei","PingFang SC",system-ui,sans-serif;background:#eef3f9;color:#1f2937;display:flex;align-items:center;justify-content:center;min-height:100vh}
.box{background:#fff;border-radius:16px;box-shadow:0 10px 30px rgba(15,61,102,.12);padding:32px 40px;text-align:center;max-width:480px}
h1{margin:0 0 12px;font-size:22px}
p{margin:0;color:#6b7280;line-height:1.7;font-size:14px}
)CSS";

// A centred white box on the page background; used by the two fixed pages.
std::string smallPage(std::string_view title, std::string_view inner) {
  std::string s = R"HTML(<!doctype html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>)HTML";
  s += title;
  s += R"HTML(</title>
<style>)HTML";
  s += kSmallPageStyle;
  s += R"HTML(</style>
</head>
<body>
<div class="box">
)HTML";
  s += inner;
  s += "\n</div>\n</body>\n</html>\n";
  return s;
}

}  // namespace

std::string htmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string hostOfBase(std::string_view base) {
  auto scheme = base.find("://");
  std::string_view rest = scheme == std::string_view::npos ? base : base.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  if (rest.starts_with('[')) {
    auto close = rest.find(']');
    return std::string(rest.substr(1, close == std::string_view::npos ? rest.npos : close - 1));
  }
  return std::string(rest.substr(0, rest.find(':')));
}

std::string setupPage(App& app, std::string_view message) {
  std::string token;
  {
    std::lock_guard lk(app.stateMu);
    token = app.cfg.Token;
  }
  bool on = !token.empty();
  // Cut at a code point: half a UTF-8 sequence would show as a broken character.
  std::string state = on ? "已设置：" + std::string(cutAtCodePoint(token, kTokenShownBytes)) + "…"
                         : "还没有设置令牌";

  std::string page;
  page.reserve(12000);
  page += kHeadUpToStyle;
  page += kPageStyle;
  page += kAfterStyle;
  page += on ? "on" : "off";
  page += kAfterPillClass;
  page += htmlEscape(state);
  page += kAfterState;
  if (!message.empty()) {
    page += "<div class=\"msg\">";
    page += htmlEscape(message);
    page += "</div>\n";
  }
  page += kTokenSecStart;
  page += app.links.portalBase + "/portal/app-token.html";
  page += kAfterTokenLink;
  page += kAccentColour;
  page += kAfterLinkStyle;
  page += htmlEscape(hostOfBase(app.links.portalBase));
  page += kAfterLinkText;
  page += kTokenPrefix;
  page += kRestUpToVersion;
  page += appVersion;
  page += kFootUpToScript;
  page += kPageScript;
  page += kAfterScript;
  return page;
}

std::string quitPage() {
  return smallPage("已退出", std::string("<h1 style=\"") + kAccentColour +
                                 "\">Pemra已退出</h1>\n"
                                 "<p>托盘图标已移除。下次双击 exe 可重新启动。</p>");
}

std::string savedPage(std::string_view identity) {
  return smallPage("已保存", std::string("<h1 style=\"") + kSavedColour +
                                 "\">✓ 已保存</h1>\n<p>身份：" + htmlEscape(identity) +
                                 "<br>可以关掉这个页面了，程序已缩到右下角托盘。</p>");
}

PageInlineCode pageInlineCode() {
  return {{kPageScript, diagnosticsScript()},
          {kPageStyle, kSmallPageStyle, diagnosticsStyle()},
          {kAccentColour, kSavedColour}};
}

}  // namespace pemra
