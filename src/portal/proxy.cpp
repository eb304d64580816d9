// The proxy choice, written once here so that both back ends go the same way
// whatever the system's own settings say.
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

}  // namespace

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
  std::string host = toLowerAscii(u->hostname());
  if (host.ends_with(".")) host.pop_back();
  std::string port = !u->port.empty() ? u->port : u->scheme == "https" ? "443" : "80";
  auto ip = parseIP(host);
  // The local machine is always reached directly.
  if (host == "localhost" || (ip && ip->isLoopback())) return "";
  for (const std::string& e : noProxyEntries(env.noProxy))
    if (entryMatches(e, host, port, ip)) return "";
  if (!startsWithScheme(proxy)) proxy = "http://" + proxy;
  return proxy;
}

}  // namespace pemra
