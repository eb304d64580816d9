#include "setup/setup_routes.h"

#include <mutex>

#include "app/log.h"
#include "config/token.h"
#include "context/quit.h"
#include "context/settings.h"
#include "portal/portal_api.h"
#include "reminder/gates.h"
#include "reminder/notices.h"
#include "reminder/refresh.h"
#include "setup/diagnostics.h"
#include "setup/forms.h"
#include "setup/reply_headers.h"
#include "setup/setup_page.h"
#include "util/json_text.h"
#include "util/shortcut.h"
#include "util/utf.h"

namespace pemra {
namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kPlain = "text/plain; charset=utf-8";
constexpr const char* kJson = "application/json; charset=utf-8";
constexpr int kMaxSettingsDepth = 16;

HttpReply plain(int status, std::string body) { return {status, kPlain, {}, std::move(body)}; }
HttpReply html(std::string body) { return {200, kHtml, {}, std::move(body)}; }

bool oneOfPopupRules(const std::string& v) {
  return v == "new_any" || v == "new_approval" || v == "never";
}

// A control character in the token would end up inside the Authorization
// header of the portal request.
bool headerSafe(std::string_view token) {
  for (unsigned char c : token)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

HttpReply rootRoute(App& app, const HttpRequest& req) {
  if (req.path != "/") return plainError(404, "404 page not found");
  return html(setupPage(app, ""));
}

}  // namespace

std::expected<SettingsRequest, std::string> decodeSettingsRequest(std::string_view body) {
  const std::string bad = "参数不对";
  auto j = parseJsonLenient(body, kMaxSettingsDepth);
  if (j.is_discarded()) return std::unexpected(bad);
  SettingsRequest r;
  if (j.is_null()) return r;  // "null" sets nothing, like an empty object
  if (!j.is_object()) return std::unexpected(bad);
  auto integer = [&](const char* key, std::optional<std::int64_t>& out) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return true;
    auto n = jsonInt64(*it);
    if (!n) return false;  // a fraction, a text, an integer too large
    out = n;
    return true;
  };
  if (auto it = j.find("popupOn"); it != j.end() && !it->is_null()) {
    if (!it->is_string()) return std::unexpected(bad);
    r.popupOn = it->get<std::string>();
  }
  if (!integer("autoHideSec", r.autoHideSec) || !integer("intervalSec", r.intervalSec))
    return std::unexpected(bad);
  if (auto it = j.find("showNews"); it != j.end() && !it->is_null()) {
    if (!it->is_boolean()) return std::unexpected(bad);
    r.showNews = it->get<bool>();
  }
  if (auto it = j.find("hotkey"); it != j.end() && !it->is_null()) {
    if (!it->is_string()) return std::unexpected(bad);
    r.hotkey = it->get<std::string>();
  }
  return r;
}

std::string settingsReply(App& app) {
  std::string popupOn;
  std::int64_t autoHide = 0, interval = 0;
  bool news = false;
  std::string hotkey;
  {
    std::lock_guard lk(app.stateMu);
    popupOn = app.cfg.PopupOn;
    autoHide = app.cfg.AutoHideSec;
    interval = app.cfg.IntervalSec;
    news = app.cfg.ShowNews;
    hotkey = app.cfg.Hotkey;
  }
  // What the panel uses: a setting it cannot read falls back to the default.
  auto sc = parseShortcut(hotkey.empty() ? kDefaultShortcut : hotkey);
  hotkey = sc ? shortcutText(*sc) : kDefaultShortcut;
  return format(
      "{\"autoHideSec\":%d,\"hotkey\":%s,\"intervalSec\":%d,\"ok\":true,\"popupOn\":%s,"
      "\"showNews\":%v}\n",
      autoHide, jsonQuote(hotkey), interval, jsonQuote(popupOn), news);
}

HttpReply settingsRoute(App& app, const HttpRequest& req) {
  HttpReply reply{200, kJson, {{"Cache-Control", "no-store"}}, ""};
  if (req.method != "POST") {
    reply.body = settingsReply(app);
    return reply;
  }
  if (!localHostOK(req)) {
    reply.status = 403;
    reply.body = R"({"ok":false,"error":"forbidden"})";
    return reply;
  }
  auto in = decodeSettingsRequest(req.body);
  if (!in) {
    reply.body = R"({"ok":false,"error":"参数不对"})";
    return reply;
  }
  // A shortcut that does not parse changes nothing at all; the page keeps
  // what was typed and shows why.
  std::optional<std::string> hotkey;
  if (in->hotkey) {
    auto sc = parseShortcut(*in->hotkey);
    if (!sc) {
      reply.body = format("{\"ok\":false,\"error\":%s}", jsonQuote(sc.error()));
      return reply;
    }
    // The default is stored as no setting, as in a file that never had one.
    std::string text = shortcutText(*sc);
    hotkey = text == kDefaultShortcut ? std::string() : text;
  }
  bool newsChanged = false, newsOn = false;
  std::string popupOn;
  std::int64_t autoHide = 0;
  changeSettings(app, [&](Config& c) {
    if (hotkey) c.Hotkey = *hotkey;
    if (in->popupOn && oneOfPopupRules(*in->popupOn)) c.PopupOn = *in->popupOn;
    if (in->autoHideSec && *in->autoHideSec >= 0 && *in->autoHideSec <= 3600)
      c.AutoHideSec = *in->autoHideSec;
    if (in->intervalSec && *in->intervalSec >= 10 && *in->intervalSec <= 3600)
      c.IntervalSec = *in->intervalSec;
    if (in->showNews && *in->showNews != c.ShowNews) {
      c.ShowNews = *in->showNews;
      newsChanged = true;
    }
    newsOn = c.ShowNews;
    popupOn = c.PopupOn;
    autoHide = c.AutoHideSec;
    return true;  // saved also when nothing changed
  });
  if (newsChanged && newsOn) newsSwitchedOn(app);
  if (newsChanged && !newsOn) newsSwitchedOff(app);
  logf("规则已更新：popup=%s 显示时长=%ds 新闻=%v", popupOn, autoHide, newsOn);
  if (hotkey) {
    reply.body = format("{\"hotkeyOn\":%v,\"ok\":true}", app.panel->hotkeyChanged());
    return reply;
  }
  reply.body = R"({"ok":true})";
  return reply;
}

HttpReply saveRoute(App& app, const HttpRequest& req) {
  if (req.method != "POST" || !localHostOK(req)) return plain(403, "forbidden");
  std::string token = trimSpace(formValue(req, "token"));
  if (token.empty()) return html(setupPage(app, "令牌不能为空"));
  if (!headerSafe(token)) return html(setupPage(app, "保存失败：令牌里有不能用的字符"));
  // The token check waits out a hold of the portal like every other request.
  CheckTicket ticket = beginCheck(app, CheckKind::Ping, {.ownToken = false});
  if (!ticket.go)
    return html(setupPage(
        app, format("保存失败：门户要求暂缓，请 %s 之后再试", clockText(app, ticket.heldUntil))));
  ReplyNote note;
  auto identity = pingToken(*app.portalClient, app.links.portalBase, token, &note);
  endCheck(app, ticket, note, identity ? nullptr : &identity.error());
  if (!identity) return html(setupPage(app, "保存失败：" + identity.error()));
  changeSettings(app, [&](Config& c) {
    c.Token = token;
    c.TokenEnc = sealToken(*app.os.sealer, token);
    c.Seen = std::vector<std::string>{};
    c.LastNotify.clear();
    app.engine.tokenIdentity = *identity;  // stateMu is held here
    return true;
  });
  logf("令牌已保存，身份=%s", *identity);
  tokenSaved(app);
  startManualCheck(app);
  return html(savedPage(*identity));
}

HttpReply quitRoute(App& app, const HttpRequest& req) {
  if (req.method != "POST") return plain(405, "POST only");
  if (!localHostOK(req)) return plain(403, "forbidden");
  // Later, so that the page reaches the browser before the program goes.
  auto timer = std::make_unique<OneShotTimer>(*app.os.clock, kQuitDelay, [&app] { quitApp(app); });
  {
    std::lock_guard lk(app.setup.timersMu);
    app.setup.quitTimers.push_back(std::move(timer));
  }
  return html(quitPage());
}

bool blockingRequest(const HttpRequest& req) {
  // The diagnostics read the log and may ask the system about start at login.
  if (req.path == "/diagnostics" || req.path == "/diagnostics.json") return true;
  return req.method == "POST" && (req.path == "/save" || req.path == "/settings");
}

HttpHandler setupRoutes(App& app) {
  return hostGuard([&app](const HttpRequest& req) -> HttpReply {
    if (req.path == "/__alive") return {200, "text/plain", {}, "ok"};
    if (req.path == "/quit") return quitRoute(app, req);
    if (req.path == "/settings") return settingsRoute(app, req);
    if (req.path == "/save") return saveRoute(app, req);
    if (req.path == "/diagnostics") return diagnosticsRoute(app, req, false);
    if (req.path == "/diagnostics.json") return diagnosticsRoute(app, req, true);
    return rootRoute(app, req);
  });
}

HttpRoutes setupServerRoutes(App& app) {
  return {setupRoutes(app), blockingRequest, replyHeaders(*app.os.sha256)};
}

}  // namespace pemra
