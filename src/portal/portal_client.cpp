#include "portal/portal_client.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "app/log.h"
#include "portal/url.h"
#include "util/format.h"
#include "util/utf.h"

namespace pemra {
namespace {

using Clock = std::chrono::steady_clock;

// A redirect's body is read this far so that its connection can be reused.
constexpr std::size_t kRedirectDrain = 2048;
// Hosts whose certificate is remembered.
constexpr std::size_t kCertHostsKept = 16;

bool sameName(std::string_view a, std::string_view b) { return toLowerAscii(a) == toLowerAscii(b); }

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool webScheme(const ParsedURL& u) {
  return (u.scheme == "http" || u.scheme == "https") && !u.hostname().empty();
}

// The first request's credentials go only to its own host and hosts below it
// (and over https only: a redirect to plain http is refused before).
bool mayCarryAuthorization(const std::string& firstHost, const ParsedURL& target) {
  std::string host = toLowerAscii(target.hostname());
  if (host == firstHost) return true;
  if (host.find_first_of(":%") != std::string::npos) return false;  // IPv6 literal
  return host.size() > firstHost.size() + 1 && host.ends_with(firstHost) &&
         host[host.size() - firstHost.size() - 1] == '.';
}

std::string percentDecode(std::string_view s) {
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      r += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      r += s[i];
    }
  }
  return r;
}

std::string defaultProxyPort(std::string_view scheme) {
  if (scheme == "https") return "443";
  if (scheme.starts_with("socks")) return "1080";
  return "80";
}

// Fills the request's proxy from the chosen proxy address, if the back end
// speaks its scheme. A refused proxy is named by scheme, host and port only.
std::optional<std::string> applyProxy(const std::string& proxy,
                                      const std::vector<std::string>& offered,
                                      platform::HttpsRequest& req) {
  auto p = parseURL(proxy);
  if (!p || !p->hasAuthority || p->hostname().empty())
    return std::string(kErrBadProxy) + redactURL(proxy);
  std::string shown = p->scheme + "://" + p->hostPort();
  if (std::find(offered.begin(), offered.end(), p->scheme) == offered.end())
    return format(kErrProxyScheme, p->scheme, shown);
  req.proxy =
      p->scheme + "://" + p->host + ":" + (p->port.empty() ? defaultProxyPort(p->scheme) : p->port);
  if (p->hasUser) {
    std::size_t colon = p->userinfo.find(':');
    req.proxyUser = percentDecode(p->userinfo.substr(0, colon));
    if (colon != std::string::npos)
      req.proxyPassword = percentDecode(p->userinfo.substr(colon + 1));
  }
  return std::nullopt;
}

}  // namespace

std::string headerValue(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [n, v] : headers)
    if (sameName(n, name)) return v;
  return "";
}

std::string exchangeErrorText(const platform::HttpsError& e) {
  switch (e.kind) {
    case platform::HttpsFailure::Timeout:
      return std::string(kErrTimeout);
    case platform::HttpsFailure::Connect:
      return std::string(kErrConnect) + e.detail;
    case platform::HttpsFailure::Tls:
      return std::string(kErrTls) + e.detail;
    case platform::HttpsFailure::Other:
      break;
  }
  return std::string(kErrOther) + e.detail;
}

PortalClient::PortalClient(platform::Https* https, ProxyEnv env)
    : proxyEnv(std::move(env)), https_(https) {}

ProxyChoiceRecord PortalClient::proxyChoice() const {
  std::lock_guard lk(choiceMu_);
  return lastChoice_;
}

std::optional<ProxyChoiceRecord> PortalClient::proxyChoiceFor(const std::string& host) const {
  std::lock_guard lk(choiceMu_);
  auto it = shownFor_.find(toLowerAscii(host));
  if (it == shownFor_.end()) return std::nullopt;
  return it->second;
}

void PortalClient::noteChoice(const std::string& host, const ProxyChoice& choice) {
  ProxyChoiceRecord shown{choice.source, redactURL(choice.proxy), host};
  bool changed = false;
  {
    std::lock_guard lk(choiceMu_);
    lastChoice_ = shown;
    // Bounded: the hosts are the portal's, the approval system's and the
    // download's, but redirects could name any.
    if (shownFor_.size() > 64) shownFor_.clear();
    auto it = shownFor_.find(host);
    changed = it == shownFor_.end() || it->second != shown;
    shownFor_[host] = shown;
  }
  if (!changed) return;
  std::string how = choice.source == ProxySource::None
                        ? "直接连接"
                        : std::string(proxySourceText(choice.source)) + "，" +
                              (shown.proxy.empty() ? "直接连接" : shown.proxy);
  if (!choice.note.empty()) how += "（未用上自动配置：" + choice.note + "）";
  logf("代理选择（%s）：%s", host, how);
}

bool PortalClient::needsAutoLogon(const std::string& proxy) const {
  std::lock_guard lk(choiceMu_);
  return autoLogonProxies_.contains(proxy);
}

void PortalClient::rememberAutoLogon(const std::string& proxy) {
  std::lock_guard lk(choiceMu_);
  autoLogonProxies_.insert(proxy);
}

std::expected<PortalClient::Sent, std::string> PortalClient::send(
    std::string method, std::string url, HttpHeaders headers, std::string body,
    const std::function<bool(int)>& onStatus, const std::function<bool(std::string_view)>& sink) {
  if (!https_) return std::unexpected(std::string(kErrNoClient));
  const Clock::time_point deadlineAt = Clock::now() + deadline;
  auto first = parseURL(url);
  if (!first || !webScheme(*first))
    return std::unexpected(std::string(kErrBadURL) + redactURL(url));
  const std::string firstHost = toLowerAscii(first->hostname());
  const std::vector<std::string> proxySchemes = https_->proxySchemes();

  std::optional<std::pair<std::string, std::string>> authorization;
  HttpHeaders others;
  for (auto& h : headers) {
    if (sameName(h.first, "Authorization"))
      authorization = std::move(h);
    else
      others.push_back(std::move(h));
  }

  ParsedURL current = *first;
  // A system proxy that asks for authentication gets one more try with the
  // user's own sign-in; the proxies that asked are remembered for the run.
  bool autoLogonTried = false;
  for (int redirects = 0;;) {
    if (Clock::now() >= deadlineAt) return std::unexpected(std::string(kErrTimeout));
    platform::HttpsRequest req;
    req.method = method;
    ParsedURL wire = current;
    wire.hasFragment = false;  // a fragment is the browser's, never sent
    req.url = wire.text();
    req.body = body;
    req.deadline = deadlineAt;
    if (authorization && mayCarryAuthorization(firstHost, current))
      req.headers.push_back(*authorization);
    req.headers.insert(req.headers.end(), others.begin(), others.end());
    const ProxyChoice choice = chooseProxy(proxyEnv, *https_, req.url, scriptCache_, deadlineAt);
    noteChoice(toLowerAscii(current.hostname()), choice);
    if (!choice.proxy.empty())
      if (auto bad = applyProxy(choice.proxy, proxySchemes, req)) return std::unexpected(*bad);
    const bool systemProxy = !req.proxy.empty() && choice.source != ProxySource::Variables;
    req.proxyAutoLogon = systemProxy && (autoLogonTried || needsAutoLogon(req.proxy));

    bool headSeen = false, redirecting = false, authRetry = false;
    int status = 0;
    std::string location;
    HttpHeaders replyHeaders;
    std::size_t drained = 0;
    platform::HttpsHandlers handlers;
    handlers.onHead = [&](const platform::HttpsHead& head) {
      headSeen = true;
      if (head.certificate) {
        std::lock_guard lk(certMu_);
        // Few hosts in a run (the portal, a download host); the bound keeps it so.
        if (certs_.size() < kCertHostsKept || certs_.contains(toLowerAscii(current.hostname())))
          certs_[toLowerAscii(current.hostname())] = *head.certificate;
      }
      status = head.status;
      authRetry = status == 407 && systemProxy && !req.proxyAutoLogon;
      location = isRedirect(status) ? headerValue(head.headers, "Location") : "";
      redirecting = !location.empty();
      if (redirecting || authRetry) return true;
      replyHeaders = head.headers;
      return onStatus ? onStatus(status) : true;
    };
    handlers.onData = [&](std::string_view piece) {
      if (!redirecting && !authRetry) return sink(piece);
      drained += piece.size();
      return drained < kRedirectDrain;
    };
    auto r = https_->exchange(req, handlers);
    if (!headSeen) {
      // The script's answer (or that there was none) may be why: ask again next time.
      if (choice.scripted) scriptCache_.forget(ProxyScriptCache::keyFor(req.url));
      if (!r) return std::unexpected(exchangeErrorText(r.error()));
      return std::unexpected(std::string(kErrOther) + "no reply");
    }
    if (authRetry) {
      rememberAutoLogon(req.proxy);
      autoLogonTried = true;
      continue;
    }
    if (!redirecting)
      return Sent{status, r ? "" : exchangeErrorText(r.error()), std::move(replyHeaders)};

    if (redirects >= maxRedirects) return std::unexpected(std::string(kErrTooManyRedirects));
    ++redirects;
    auto ref = parseURL(location);
    if (!ref) return std::unexpected(std::string(kErrBadRedirect) + redactURL(location));
    ParsedURL next = resolveReference(current, *ref);
    if (!webScheme(next))
      return std::unexpected(std::string(kErrBadRedirect) + redactURL(next.text()));
    // Whatever the first address was: plain http would carry the token, the
    // request and the reply readable and changeable on the way.
    if (next.scheme != "https")
      return std::unexpected(std::string(kErrRedirectNotHTTPS) + redactURL(next.text()));
    if (status == 301 || status == 302 || status == 303) {
      if (method != "GET" && method != "HEAD") {
        method = "GET";
        body.clear();
        std::erase_if(others, [](const auto& h) {
          return sameName(h.first, "Content-Type") || sameName(h.first, "Content-Length");
        });
      }
    }
    current = std::move(next);
  }
}

std::optional<platform::PeerCertificate> PortalClient::certificateSeen(
    std::string_view host) const {
  std::lock_guard lk(certMu_);
  auto it = certs_.find(toLowerAscii(host));
  if (it == certs_.end()) return std::nullopt;
  return it->second;
}

std::expected<PortalReply, std::string> PortalClient::get(const std::string& url,
                                                          const HttpHeaders& headers,
                                                          std::size_t cap) {
  return collect("GET", url, headers, "", cap);
}

std::expected<PortalReply, std::string> PortalClient::post(const std::string& url,
                                                           const HttpHeaders& headers,
                                                           std::string body, std::size_t cap) {
  return collect("POST", url, headers, std::move(body), cap);
}

std::expected<PortalReply, std::string> PortalClient::collect(std::string method,
                                                              const std::string& url,
                                                              const HttpHeaders& headers,
                                                              std::string body, std::size_t cap) {
  PortalReply out;
  auto sent = send(
      std::move(method), url, headers, std::move(body), [cap](int) { return cap > 0; },
      [&](std::string_view piece) {
        out.body.append(piece.substr(0, cap - out.body.size()));
        return out.body.size() < cap;
      });
  if (!sent) return std::unexpected(sent.error());
  out.status = sent->status;
  out.readError = sent->readError;
  out.headers = std::move(sent->headers);
  return out;
}

std::expected<StreamedReply, std::string> PortalClient::download(
    const std::string& url, const HttpHeaders& headers, const std::function<bool(int)>& onStatus,
    const std::function<bool(std::string_view)>& sink) {
  StreamedReply out;
  auto sent = send("GET", url, headers, "", onStatus, [&](std::string_view piece) {
    out.bytes += piece.size();
    return sink(piece);
  });
  if (!sent) return std::unexpected(sent.error());
  out.status = sent->status;
  out.readError = sent->readError;
  return out;
}

}  // namespace pemra
