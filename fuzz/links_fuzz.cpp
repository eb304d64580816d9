// The link check: a link is let through only as https, or as http to a
// trusted host; the trusted hosts are exactly the local machine, the two
// domains and the names below them, and private or loopback addresses.
#include <fuzzer/FuzzedDataProvider.h>

#include "portal/links.h"
#include "portal/url.h"
#include "support/fuzz_support.h"
#include "util/utf.h"

using namespace pemra;

namespace {

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Dotted decimal a.b.c.d without leading zeros, read independently of parseIP.
std::optional<std::array<int, 4>> dottedQuad(std::string_view s) {
  std::array<int, 4> q{};
  for (int i = 0; i < 4; ++i) {
    std::size_t n = 0;
    int v = 0;
    while (n < s.size() && n < 4 && s[n] >= '0' && s[n] <= '9') v = v * 10 + (s[n++] - '0');
    if (n == 0 || n > 3 || v > 255 || (n > 1 && s[0] == '0')) return std::nullopt;
    q[i] = v;
    s.remove_prefix(n);
    if (i < 3) {
      if (!s.starts_with('.')) return std::nullopt;
      s.remove_prefix(1);
    }
  }
  if (!s.empty()) return std::nullopt;
  return q;
}

bool expectedTrust(const LinkRules& rules, std::string host) {
  if (host.ends_with('.')) host.pop_back();
  host = toLowerAscii(host);
  if (host == "localhost" || host == "::1") return true;
  for (const auto& d : rules.trustedDomains)
    if (!d.empty() && (host == d || (host.size() > d.size() && host.ends_with(d) &&
                                     host[host.size() - d.size() - 1] == '.')))
      return true;
  return false;
}

void checkHost(const LinkRules& rules, const std::string& host) {
  bool trusted = trustedHost(rules, host);
  fuzz::check(trusted == trustedHost(rules, upper(host)), "letter case does not matter", host);
  std::string bare = host.ends_with('.') ? host.substr(0, host.size() - 1) : host;
  if (auto q = dottedQuad(bare)) {
    auto [a, b, c, d] = *q;
    (void)c, (void)d;
    bool want = a == 127 || a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
    fuzz::check(trusted == want, "an IPv4 address is trusted when private or loopback", host);
    return;
  }
  // Names: trusted exactly when the independent rule says so, unless they are
  // an address in another spelling (IPv6), which the rule above does not read.
  if (expectedTrust(rules, host)) fuzz::check(trusted, "a trusted name is trusted", host);
  if (trusted && !expectedTrust(rules, host))
    fuzz::check(parseIP(toLowerAscii(bare)).has_value(), "only addresses are trusted beyond names",
                host);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const LinkRules& rules = fuzz::FuzzEnv::get().links;
  std::string host = in.ConsumeRandomLengthString(64);
  checkHost(rules, host);

  std::string link = in.ConsumeRemainingBytesAsString();
  // What a log line shows of the link: no user information, the rest unchanged.
  std::string shown = redactURL(link);
  fuzz::check(redactURL(shown) == shown, "a shown address has nothing more to remove", link);
  if (auto given = parseURL(link)) {
    bool webOpaque =
        !given->opaque.empty() && (given->scheme == "http" || given->scheme == "https");
    if (!given->hasUser && !webOpaque) {
      fuzz::check(shown == link, "an address without user information is shown as it is", link);
    } else if (given->hasAuthority && !given->host.empty()) {
      auto seen = parseURL(shown);
      fuzz::check(seen && !seen->hasUser && seen->scheme == given->scheme &&
                      seen->host == given->host && seen->port == given->port &&
                      seen->path == given->path && seen->query == given->query,
                  "only the user information goes", link);
    }
  }
  ResolvedURL r = resolveURL(rules, link);
  std::string trimmed = trimSpace(link);
  fuzz::check(r.text == (trimmed.starts_with('/') ? rules.portalBase + trimmed : trimmed),
              "the resolved text is the trimmed link, a path put under the portal", link);
  if (!r.ok) return 0;
  auto u = parseURL(r.text);
  fuzz::check(u.has_value() && !u->hostname().empty(), "a link let through parses with a host",
              r.text);
  fuzz::check(u->scheme == "https" || (u->scheme == "http" && trustedHost(rules, u->hostname())),
              "a link let through is https or http to a trusted host", r.text);
  for (unsigned char c : r.text)
    fuzz::check(c >= 0x20 && c != 0x7f, "a link let through has no control byte", r.text);
  return 0;
}
