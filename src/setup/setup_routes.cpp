#include "setup/setup_routes.h"

#include <mutex>

#include "app/log.h"
#include "config/quiet_hours.h"
#include "config/token.h"
#include "context/policy_io.h"
#include "context/quit.h"
#include "context/settings.h"
#include "portal/portal_api.h"
#include "reminder/gates.h"
#include "reminder/moment.h"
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

std::string quietText(const Config& c) {
  std::string hours = c.QuietFrom.empty() ? "无" : c.QuietFrom + "-" + c.QuietTo;
  return hours + (c.QuietWeekends ? " · 周末不弹" : "");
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
  refreshPolicyAndNews(app);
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
  auto flag = [&](const char* key, std::optional<bool>& out) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return true;
    if (!it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
  };
  auto text = [&](const char* key, std::optional<std::string>& out) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  if (!flag("showNews", r.showNews) || !text("quietFrom", r.quietFrom) ||
      !text("quietTo", r.quietTo) || !flag("quietWeekends", r.quietWeekends) ||
      !text("hotkey", r.hotkey))
    return std::unexpected(bad);
  return r;
}

static std::string managedJson(const std::vector<std::string>& fields) {
  std::string s = "[";
  for (const std::string& f : fields) s += (s.size() > 1 ? "," : "") + jsonQuote(f);
  return s + "]";
}

std::string settingsReply(App& app) {
  std::string popupOn, quietFrom, quietTo;
  std::int64_t autoHide = 0, interval = 0;
  bool news = false, weekends = false;
  std::vector<std::string> managed;
  std::optional<std::int64_t> intervalMin;
  std::string hotkey;
  {
    std::lock_guard lk(app.stateMu);
    popupOn = app.cfg.PopupOn;
    autoHide = app.cfg.AutoHideSec;
    interval = app.cfg.IntervalSec;
    news = app.cfg.ShowNews;
    quietFrom = app.cfg.QuietFrom;
    quietTo = app.cfg.QuietTo;
    weekends = app.cfg.QuietWeekends;
    managed = managedFields(app.policy);
    if (!app.policy.intervalFixedSec) intervalMin = app.policy.intervalMinSec;
    hotkey = app.cfg.Hotkey;
  }
  // What the panel uses: a setting it cannot read falls back to the default.
  auto sc = parseShortcut(hotkey.empty() ? kDefaultShortcut : hotkey);
  hotkey = sc ? shortcutText(*sc) : kDefaultShortcut;
  // The policy's keys only when a policy is in force, so the reply is as before without one.
  std::string minKey, managedKey;
  if (intervalMin) minKey = format("\"intervalMinSec\":%d,", *intervalMin);
  if (!managed.empty()) managedKey = "\"managed\":" + managedJson(managed) + ",";
  return format(
      "{\"autoHideSec\":%d,\"hotkey\":%s,%s\"intervalSec\":%d,%s\"ok\":true,\"popupOn\":%s,"
      "\"quietFrom\":%s,\"quietTo\":%s,\"quietWeekends\":%v,\"showNews\":%v}\n",
      autoHide, jsonQuote(hotkey), minKey, interval, managedKey, jsonQuote(popupOn),
      jsonQuote(quietFrom), jsonQuote(quietTo), weekends, news);
}

HttpReply settingsRoute(App& app, const HttpRequest& req) {
  HttpReply reply{200, kJson, {{"Cache-Control", "no-store"}}, ""};
  if (req.method != "POST") {
    refreshPolicyAndNews(app);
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
  bool newsChanged = false, newsOn = false, quietChanged = false;
  std::string popupOn, quiet;
  std::int64_t autoHide = 0;
  // What the request asked of a setting that a policy decides: left as it is.
  std::vector<std::string> kept;
  changeSettings(app, [&](Config& c) {
    if (hotkey) c.Hotkey = *hotkey;
    const Policy& p = app.policy;  // stateMu is held here
    auto managed = [&](bool asked, bool decided, const char* field) {
      if (asked && decided) kept.push_back(field);
      return asked && decided;
    };
    if (!managed(in->autoHideSec.has_value(), p.autoHideSec.has_value(), "autoHideSec") &&
        in->autoHideSec && *in->autoHideSec >= 0 && *in->autoHideSec <= 3600)
      c.AutoHideSec = *in->autoHideSec;
    bool belowMin = in->intervalSec && p.intervalMinSec && *in->intervalSec < *p.intervalMinSec;
    if (!managed(in->intervalSec.has_value(), p.intervalFixedSec || belowMin, "intervalSec") &&
        in->intervalSec && *in->intervalSec >= 10 && *in->intervalSec <= 3600)
      c.IntervalSec = *in->intervalSec;
    if (!managed(in->popupOn.has_value(), p.popupOn.has_value(), "popupOn") && in->popupOn &&
        oneOfPopupRules(*in->popupOn))
      c.PopupOn = *in->popupOn;
    if (managed(in->showNews.has_value(), p.showNews.has_value(), "showNews")) {
      // decided by policy
    } else if (in->showNews && *in->showNews != c.ShowNews) {
      c.ShowNews = *in->showNews;
      newsChanged = true;
    }
    if (managed(in->quietFrom || in->quietTo, p.quietFrom.has_value(), "quietHours")) {
      // decided by policy
    } else if (in->quietFrom && in->quietTo && quietPair(*in->quietFrom, *in->quietTo) &&
               (*in->quietFrom != c.QuietFrom || *in->quietTo != c.QuietTo)) {
      c.QuietFrom = *in->quietFrom;
      c.QuietTo = *in->quietTo;
      quietChanged = true;
    }
    if (managed(in->quietWeekends.has_value(), p.quietWeekends.has_value(), "quietWeekends")) {
      // decided by policy
    } else if (in->quietWeekends && *in->quietWeekends != c.QuietWeekends) {
      c.QuietWeekends = *in->quietWeekends;
      quietChanged = true;
    }
    quiet = quietText(c);
    newsOn = c.ShowNews;
    popupOn = c.PopupOn;
    autoHide = c.AutoHideSec;
    return true;  // saved also when nothing changed
  });
  if (newsChanged && newsOn) newsSwitchedOn(app);
  if (newsChanged && !newsOn) newsSwitchedOff(app);
  logf("规则已更新：popup=%s 显示时长=%ds 新闻=%v", popupOn, autoHide, newsOn);
  if (quietChanged) {
    logf("安静时段已更新：%s", quiet);
    // A pop-up held by the old hours may come now.
    app.tasks.safeGo("popup-review", [&app] { reviewHold(app); });
  }
  // Keys beyond "ok" only when the request brought a shortcut or met a policy.
  std::string extra;
  if (hotkey) extra += format("\"hotkeyOn\":%v,", app.panel->hotkeyChanged());
  if (!kept.empty()) {
    logf("由管理员设置，未更改：%s", managedJson(kept));
    extra += "\"managed\":" + managedJson(kept) + ",";
  }
  if (!extra.empty()) {
    reply.body = "{" + extra + "\"ok\":true}";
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
  // On a task of its own: asking the tray to quit may wait for its thread.
  auto timer = std::make_unique<OneShotTimer>(*app.os.clock, kQuitDelay, [&app] {
    app.tasks.safeGo("quit-later", [&app] { quitApp(app); });
  });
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
