#include "setup/diagnostics.h"

#include <algorithm>
#include <mutex>

#include "app/log.h"
#include "config/autostart.h"
#include "context/policy_io.h"
#include "context/version.h"
#include "platform/file.h"
#include "portal/portal_client.h"
#include "portal/url.h"
#include "reminder/notices.h"
#include "setup/guards.h"
#include "setup/setup_page.h"
#include "util/utf.h"

namespace pemra {
namespace {

// Enough of the log's end for 50 lines of any usual length.
constexpr std::streamoff kLogTailBytes = 256 * 1024;

// Any host that is not loopback and that no NO_PROXY names, so that
// proxyFor gives back the proxy address itself.
constexpr const char* kProbeURL = "https://proxy-probe.invalid/";

std::string percentDecoded(std::string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// A proxy variable's user and password, as written and decoded, so that
// scrubSecrets finds them wherever they might be echoed.
void addProxySecrets(const std::string& value, std::vector<std::string>& secrets) {
  if (trimSpace(value).empty()) return;
  auto u = parseURL(proxyFor(ProxyEnv{value, "", ""}, kProbeURL));
  if (!u || !u->hasUser) return;
  std::size_t colon = u->userinfo.find(':');
  if (colon == std::string::npos) return;  // a user name alone is no secret
  std::string password = u->userinfo.substr(colon + 1);
  secrets.push_back(u->userinfo);
  secrets.push_back(password);
  secrets.push_back(percentDecoded(password));
}

std::string proxyVariableFor(const std::string& base) {
  return base.starts_with("http:") ? "HTTP_PROXY" : "HTTPS_PROXY";
}

}  // namespace

std::string shownProxy(const std::string& value) {
  if (trimSpace(value).empty()) return "";
  std::string proxy = proxyFor(ProxyEnv{value, "", ""}, kProbeURL);
  return redactURL(proxy.empty() ? value : proxy);
}

std::vector<std::string> lastLinesOf(const std::string& path, std::size_t n) {
  std::vector<std::string> lines;
  if (path.empty() || n == 0) return lines;
  platform::File in = platform::openFile(path, "rb");
  if (!in) return lines;
  auto fileSize = platform::fileSize(path);
  if (!fileSize || *fileSize == 0) return lines;
  const auto size = static_cast<long long>(*fileSize);
  const long long from = std::max<long long>(0, size - static_cast<long long>(kLogTailBytes));
  std::string text(static_cast<std::size_t>(size - from), '\0');
  if (from > 0 && std::fseek(in.get(), static_cast<long>(from), SEEK_SET) != 0) return lines;
  text.resize(std::fread(text.data(), 1, text.size(), in.get()));
  std::size_t start = 0;
  // A read that began inside a line drops that line's end.
  if (from > 0) start = text.find('\n') == std::string::npos ? text.size() : text.find('\n') + 1;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::size_t end = nl == std::string::npos ? text.size() : nl;
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  if (lines.size() > n) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(n));
  for (std::string& l : lines) l = sanitizeUtf8(l);
  return lines;
}

DiagnosticsRecord collectDiagnostics(App& app) {
  DiagnosticsRecord r;
  r.now = app.os.clock->now();
  r.version = appVersion;
  r.buildDate = buildDate;
  r.portalBase = app.links.portalBase;
  r.trustedDomains = app.links.trustedDomains;
  r.logPath = logFilePath();
  std::string token;
  {
    std::lock_guard lk(app.stateMu);
    r.configPath = app.configPath;
    token = app.cfg.Token;
    r.tokenSet = !token.empty();
    r.tokenIdentity = app.engine.tokenIdentity;
    for (std::size_t k = 0; k < kCheckKinds; ++k) {
      const CheckRecord& rec = app.engine.checks[k];
      std::optional<platform::SysTime> hold;
      if (rec.holdUntil != platform::SysTime{} && rec.holdUntil > r.now) hold = rec.holdUntil;
      r.checks.push_back({static_cast<CheckKind>(k), rec, hold});
    }
    const PortalStatus& ps = app.engine.portal;
    if (ps.tokenInvalid)
      r.tokenState = TokenState{TokenState::Verdict::NotValid, ps.invalidSince};
    else if (!r.tokenIdentity.empty())
      r.tokenState = TokenState{TokenState::Verdict::Accepted, {}};
    r.popupOn = app.cfg.PopupOn;
    r.autoHideSec = app.cfg.AutoHideSec;
    r.intervalSec = app.cfg.IntervalSec;
    r.showNews = app.cfg.ShowNews;
    r.policies = app.policyInForce;
  }
  r.uiScale = app.ui.uiScale;

  ProxyEnv env;
  if (app.portalClient) {
    env = app.portalClient->proxyEnv;
    r.portalCertificate = app.portalClient->certificateSeen(hostOfBase(r.portalBase));
  }
  r.httpsProxyVar = shownProxy(env.httpsProxy);
  r.httpProxyVar = shownProxy(env.httpProxy);
  r.noProxyVar = trimSpace(env.noProxy);
  std::string viaProxy = proxyFor(env, r.portalBase + "/");
  std::string variable = proxyVariableFor(r.portalBase);
  bool variableSet = !trimSpace(variable == "HTTPS_PROXY" ? env.httpsProxy : env.httpProxy).empty();
  if (!viaProxy.empty()) {
    r.proxyChoice = "经代理（代理变量 " + variable + "）";
    r.proxyAddress = redactURL(viaProxy);
  } else if (variableSet) {
    r.proxyChoice = "直连（门户是本机，或在 NO_PROXY 里）";
  } else {
    r.proxyChoice = "直连（没有设置代理变量）";
  }
  // Without variables the client asks the system; what it chose for the
  // portal is known once it has spoken to it.
  if (app.portalClient)
    if (auto seen = app.portalClient->proxyChoiceFor(toLowerAscii(hostOfBase(r.portalBase)));
        seen && seen->source != ProxySource::Variables && seen->source != ProxySource::None) {
      r.proxyChoice = std::string(proxySourceText(seen->source));
      if (seen->proxy.empty()) r.proxyChoice += "，直接连接";
      r.proxyAddress = seen->proxy;
    }

  if (app.os.autostart) r.autostart = autostartEnabled(*app.os.autostart);
  r.logLines = lastLinesOf(r.logPath, kDiagnosticsLogLines);

  std::vector<std::string> secrets{token};
  addProxySecrets(env.httpsProxy, secrets);
  addProxySecrets(env.httpProxy, secrets);
  scrubSecrets(r, secrets);
  return r;
}

HttpReply diagnosticsRoute(App& app, const HttpRequest& req, bool json) {
  if (req.method != "GET" && req.method != "HEAD")
    return {405, "text/plain; charset=utf-8", {}, "GET only"};
  refreshPolicyAndNews(app);
  DiagnosticsRecord r = collectDiagnostics(app);
  // The state of this moment, with paths in it: never kept by a cache.
  HttpHeaders noStore{{"Cache-Control", "no-store"}};
  if (json)
    return {200, "application/json; charset=utf-8", noStore, diagnosticsJson(r, *app.os.clock)};
  return {200, "text/html; charset=utf-8", noStore, diagnosticsPage(r, *app.os.clock)};
}

}  // namespace pemra
