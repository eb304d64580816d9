// The proxy choice, written once here so that both back ends go the same way:
// the back ends only read the system's settings and run its scripts, the
// rules of what wins and what is bypassed are all here.
#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "portal/portal_client.h"
#include "portal/url.h"
#include "util/utf.h"

namespace pemra {
namespace {

std::string firstSet(const platform::System& sys, const char* upper, const char* lower) {
  std::string v = sys.env(upper);
  return v.empty() ? sys.env(lower) : v;
}

std::vector<std::string> noProxyEntries(std::string_view list) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    std::string e = toLowerAscii(trimSpace(list.substr(start, comma - start)));
    if (!e.empty()) out.push_back(e);
    start = comma + 1;
  }
  return out;
}

// Splits "host:port" or "[v6]:port"; a bare IPv6 address has no port.
void splitEntry(const std::string& e, std::string& host, std::string& port) {
  host = e;
  port.clear();
  if (parseIP(e)) return;
  std::size_t colon = e.rfind(':');
  if (colon == std::string::npos) return;
  if (e.find(']') != std::string::npos && colon < e.rfind(']')) return;
  host = e.substr(0, colon);
  port = e.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
}

bool entryMatches(const std::string& entry, const std::string& host, const std::string& port,
                  const std::optional<IPAddress>& ip) {
  if (entry == "*") return true;
  if (std::size_t slash = entry.find('/'); slash != std::string::npos) {
    auto net = parseIP(entry.substr(0, slash));
    std::string bitsText = entry.substr(slash + 1);
    if (!net || !ip || bitsText.empty() || bitsText.size() > 3 ||
        bitsText.find_first_not_of("0123456789") != std::string::npos)
      return false;
    int bits = std::stoi(bitsText);
    return ip->inRange(*net, bits);
  }
  std::string eh, ep;
  splitEntry(entry, eh, ep);
  if (!ep.empty() && ep != port) return false;
  if (auto eip = parseIP(eh)) return ip && ip->bytes == eip->bytes;
  if (eh.starts_with("*.")) eh = eh.substr(1);
  if (eh.starts_with(".")) return host.size() > eh.size() && host.ends_with(eh);
  return host == eh || (host.size() > eh.size() && host.ends_with("." + eh));
}

// "scheme://" at the very start; "user:pw@host://x" has none, so the whole
// text, its credentials included, stays one authority.
bool startsWithScheme(std::string_view s) {
  std::size_t sep = s.find("://");
  if (sep == std::string_view::npos || sep == 0) return false;
  auto schemeChar = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
  };
  if (!std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(sep), schemeChar);
}

// The entries of a system list, split at any of seps, trimmed, empty ones left out.
std::vector<std::string> listEntries(std::string_view list, std::string_view seps) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find_first_of(seps, start);
    if (end == std::string_view::npos) end = list.size();
    std::string e = trimSpace(list.substr(start, end - start));
    if (!e.empty()) out.push_back(std::move(e));
    start = end + 1;
  }
  return out;
}

// "*" stands for any run of characters, dots included.
bool globMatch(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string defaultPort(std::string_view scheme) { return scheme == "https" ? "443" : "80"; }

// Lower case, without a trailing dot.
std::string plainHost(const ParsedURL& u) {
  std::string host = toLowerAscii(u.hostname());
  if (host.ends_with(".")) host.pop_back();
  return host;
}

bool isLocalMachine(const std::string& host) {
  auto ip = parseIP(host);
  return host == "localhost" || (ip && ip->isLoopback());
}

}  // namespace

std::string_view proxySourceText(ProxySource source) {
  switch (source) {
    case ProxySource::Variables:
      return "代理环境变量";
    case ProxySource::SystemFixed:
      return "系统设置的代理服务器";
    case ProxySource::Script:
      return "系统设置的自动配置脚本";
    case ProxySource::Detection:
      return "自动检测到的配置脚本";
    case ProxySource::None:
      break;
  }
  return "不用代理";
}

std::string systemProxyFor(std::string_view proxyList, std::string_view scheme) {
  std::string specific, generic;
  bool haveGeneric = false;
  for (const std::string& entry : listEntries(proxyList, "; \t\r\n")) {
    std::size_t eq = entry.find('=');
    std::size_t sep = entry.find("://");
    if (eq != std::string::npos && (sep == std::string::npos || eq < sep)) {
      if (specific.empty() && toLowerAscii(trimSpace(entry.substr(0, eq))) == scheme)
        specific = trimSpace(entry.substr(eq + 1));
      continue;
    }
    // A script's answer may still carry its keyword.
    if (toLowerAscii(entry) == "proxy") continue;
    if (!haveGeneric) {
      generic = entry;
      haveGeneric = true;
    }
  }
  std::string chosen = !specific.empty() ? specific : generic;
  if (chosen.empty() || toLowerAscii(chosen) == "direct") return "";
  if (!startsWithScheme(chosen)) chosen = "http://" + chosen;
  return chosen;
}

bool systemBypasses(std::string_view bypassList, std::string_view url) {
  auto u = parseURL(url);
  if (!u) return false;
  std::string host = plainHost(*u);
  std::string port = !u->port.empty() ? u->port : defaultPort(u->scheme);
  bool isIP = parseIP(host).has_value();
  for (std::string e : listEntries(bypassList, "; ,\t\r\n")) {
    e = toLowerAscii(e);
    if (e == "<local>") {
      if (!isIP && host.find('.') == std::string::npos) return true;
      continue;
    }
    if (e.starts_with("<")) continue;  // "<-loopback>": the local machine is always direct here
    if (std::size_t sep = e.find("://"); sep != std::string::npos) {
      if (e.substr(0, sep) != u->scheme) continue;
      e = e.substr(sep + 3);
    }
    std::string eh, ep;
    splitEntry(e, eh, ep);
    if (!ep.empty() && ep != "*" && ep != port) continue;
    if (eh.size() >= 2 && eh.front() == '[' && eh.back() == ']') eh = eh.substr(1, eh.size() - 2);
    if (eh.ends_with(".")) eh.pop_back();
    if (globMatch(eh, host)) return true;
  }
  return false;
}

std::string ProxyScriptCache::keyFor(std::string_view url) {
  auto u = parseURL(url);
  if (!u) return std::string(url);
  return u->scheme + "://" + plainHost(*u) + ":" +
         (!u->port.empty() ? u->port : defaultPort(u->scheme));
}

std::optional<ProxyChoice> ProxyScriptCache::find(const platform::SystemProxySettings& settings,
                                                  const std::string& key) {
  std::lock_guard lk(mu_);
  if (settings != settings_) {
    answers_.clear();
    stale_.clear();
    settings_ = settings;
  }
  auto it = answers_.find(key);
  if (it == answers_.end()) return std::nullopt;
  return it->second;
}

void ProxyScriptCache::put(const platform::SystemProxySettings& settings, const std::string& key,
                           const ProxyChoice& choice) {
  std::lock_guard lk(mu_);
  if (settings != settings_) {
    answers_.clear();
    stale_.clear();
    settings_ = settings;
  }
  // Bounded: redirects may name any number of hosts in a long run.
  if (answers_.size() >= 256) answers_.clear();
  answers_[key] = choice;
}

void ProxyScriptCache::forget(const std::string& key) {
  std::lock_guard lk(mu_);
  answers_.erase(key);
  stale_.insert(key);
}

bool ProxyScriptCache::takeStale(const std::string& key) {
  std::lock_guard lk(mu_);
  return stale_.erase(key) > 0;
}

ProxyChoice chooseProxy(const ProxyEnv& env, const platform::Https& https, std::string_view url,
                        ProxyScriptCache& cache, std::chrono::steady_clock::time_point deadline) {
  if (env.any()) return {ProxySource::Variables, proxyFor(env, url), ""};
  auto u = parseURL(url);
  if (!u || (u->scheme != "http" && u->scheme != "https")) return {};
  if (isLocalMachine(plainHost(*u))) return {};

  const platform::SystemProxySettings s = https.systemProxy();
  ProxyChoice fixed;
  if (!trimSpace(s.proxy).empty()) {
    fixed.source = ProxySource::SystemFixed;
    if (!systemBypasses(s.bypass, url)) fixed.proxy = systemProxyFor(s.proxy, u->scheme);
  }
  if (!s.autoDetect && trimSpace(s.scriptURL).empty()) return fixed;

  const std::string key = ProxyScriptCache::keyFor(url);
  if (auto known = cache.find(s, key)) return *known;
  const bool fresh = cache.takeStale(key);
  std::string why;
  auto ask = [&](ProxySource source, const std::string& scriptURL) -> std::optional<ProxyChoice> {
    auto r = https.proxyForUrl(std::string(url), scriptURL, fresh, deadline);
    if (!r) {
      if (!why.empty()) why += "；";
      why += std::string(proxySourceText(source)) + "：" + r.error().detail;
      return std::nullopt;
    }
    ProxyChoice c{source, "", ""};
    if (!systemBypasses(r->bypass, url)) c.proxy = systemProxyFor(r->proxy, u->scheme);
    return c;
  };
  std::optional<ProxyChoice> answer;
  if (s.autoDetect) answer = ask(ProxySource::Detection, "");
  if (!answer && !trimSpace(s.scriptURL).empty())
    answer = ask(ProxySource::Script, trimSpace(s.scriptURL));
  ProxyChoice c = answer ? *answer : fixed;
  if (!answer) c.note = why;
  c.scripted = true;
  cache.put(s, key, c);
  return c;
}

ProxyEnv proxyEnvFrom(const platform::System& sys) {
  return {firstSet(sys, "HTTPS_PROXY", "https_proxy"), firstSet(sys, "HTTP_PROXY", "http_proxy"),
          firstSet(sys, "NO_PROXY", "no_proxy")};
}

std::string proxyFor(const ProxyEnv& env, std::string_view url) {
  auto u = parseURL(url);
  if (!u) return "";
  std::string proxy = u->scheme == "https"  ? env.httpsProxy
                      : u->scheme == "http" ? env.httpProxy
                                            : "";
  proxy = trimSpace(proxy);
  if (proxy.empty()) return "";
  std::string host = plainHost(*u);
  std::string port = !u->port.empty() ? u->port : defaultPort(u->scheme);
  auto ip = parseIP(host);
  // The local machine is always reached directly.
  if (isLocalMachine(host)) return "";
  for (const std::string& e : noProxyEntries(env.noProxy))
    if (entryMatches(e, host, port, ip)) return "";
  if (!startsWithScheme(proxy)) proxy = "http://" + proxy;
  return proxy;
}

}  // namespace pemra
