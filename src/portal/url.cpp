#include "portal/url.h"

#include <algorithm>
#include <vector>

#include "util/utf.h"

namespace pemra {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isAlpha(c) || isDigit(c); }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

bool hasControlByte(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  return false;
}

// Splits "scheme:rest"; no scheme when the first part is not one. An empty
// scheme before the colon is an error.
bool splitScheme(std::string_view s, std::string& scheme, std::string_view& rest) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (isAlpha(c)) continue;
    if (isDigit(c) || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return false;
      scheme = toLowerAscii(s.substr(0, i));
      rest = s.substr(i + 1);
      return true;
    }
    break;
  }
  rest = s;
  return true;
}

bool validPercentEscapes(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
    i += 2;
  }
  return true;
}

bool validPort(std::string_view colonPort) {
  if (colonPort.empty()) return true;
  if (colonPort[0] != ':') return false;
  for (char c : colonPort.substr(1))
    if (!isDigit(c)) return false;
  return true;
}

bool hostCharAllowed(char c) {
  if (static_cast<unsigned char>(c) >= 0x80 || isAlnum(c)) return true;
  return std::string_view("-_.~!$&'()*+,;=:[]<>\"").find(c) != std::string_view::npos;
}

bool splitHost(std::string_view hp, std::string& host, std::string& port) {
  std::size_t colon = std::string_view::npos;
  if (!hp.empty() && hp[0] == '[') {
    std::size_t close = hp.rfind(']');
    if (close == std::string_view::npos) return false;
    if (!validPort(hp.substr(close + 1))) return false;
    if (close + 1 < hp.size()) colon = close + 1;
  } else {
    colon = hp.rfind(':');
    if (colon != std::string_view::npos && !validPort(hp.substr(colon))) return false;
  }
  std::string_view h = colon == std::string_view::npos ? hp : hp.substr(0, colon);
  for (std::size_t i = 0; i < h.size(); ++i) {
    if (h[i] == '%') {
      // Only an escaped "%" (an IPv6 zone) may stand in a host.
      if (h.substr(i, 3) != "%25") return false;
      i += 2;
      continue;
    }
    if (!hostCharAllowed(h[i])) return false;
  }
  host = std::string(h);
  port = colon == std::string_view::npos ? "" : std::string(hp.substr(colon + 1));
  return true;
}

bool validUserinfo(std::string_view s) {
  for (char c : s) {
    if (isAlnum(c)) continue;
    if (std::string_view("-._:~!$&'()*+,;=%@").find(c) == std::string_view::npos) return false;
  }
  return validPercentEscapes(s);
}

// Removes "." and ".." segments the way a browser resolves them.
std::string removeDotSegments(std::string_view path) {
  if (path.empty()) return "";
  std::vector<std::string_view> out;
  std::size_t start = path[0] == '/' ? 1 : 0;
  bool trailingSlash = false;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view seg = path.substr(start, end - start);
    bool last = end == path.size();
    if (seg == ".") {
      trailingSlash = last;
    } else if (seg == "..") {
      if (!out.empty()) out.pop_back();
      trailingSlash = last;
    } else {
      out.push_back(seg);
      trailingSlash = false;
    }
    start = end + 1;
  }
  std::string r;
  for (std::size_t i = 0; i < out.size(); ++i) {
    r += '/';
    r += out[i];
  }
  if (trailingSlash) r += '/';
  return r.empty() ? "/" : r;
}

}  // namespace

std::string ParsedURL::hostname() const {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    return host.substr(1, host.size() - 2);
  return host;
}

std::string ParsedURL::hostPort() const { return port.empty() ? host : host + ":" + port; }

std::string ParsedURL::text() const {
  std::string r;
  if (!scheme.empty()) r += scheme + ":";
  if (!opaque.empty()) {
    r += opaque;
  } else {
    if (hasAuthority) {
      r += "//";
      if (hasUser) r += userinfo + "@";
      r += hostPort();
    }
    if (hasAuthority && !path.empty() && path[0] != '/') r += '/';
    r += path;
  }
  if (hasQuery) r += "?" + query;
  if (hasFragment) r += "#" + fragment;
  return r;
}

std::optional<ParsedURL> parseURL(std::string_view text) {
  if (hasControlByte(text)) return std::nullopt;
  ParsedURL u;
  if (std::size_t hash = text.find('#'); hash != std::string_view::npos) {
    u.hasFragment = true;
    u.fragment = std::string(text.substr(hash + 1));
    if (!validPercentEscapes(u.fragment)) return std::nullopt;
    text = text.substr(0, hash);
  }
  std::string_view rest;
  if (!splitScheme(text, u.scheme, rest)) return std::nullopt;
  if (std::size_t q = rest.find('?'); q != std::string_view::npos) {
    u.hasQuery = true;
    u.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (rest.empty() || rest[0] != '/') {
    if (!u.scheme.empty()) {
      u.opaque = std::string(rest);
      return u;
    }
    // "cache_object:foo/bar" is a broken scheme, not a relative path.
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) return std::nullopt;
  }
  if (rest.starts_with("//") && (!u.scheme.empty() || !rest.starts_with("///"))) {
    std::string_view authority = rest.substr(2);
    std::size_t slash = authority.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : authority.substr(slash);
    if (slash != std::string_view::npos) authority = authority.substr(0, slash);
    u.hasAuthority = true;
    std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
      u.hasUser = true;
      u.userinfo = std::string(authority.substr(0, at));
      if (!validUserinfo(u.userinfo)) return std::nullopt;
      authority = authority.substr(at + 1);
    }
    if (!splitHost(authority, u.host, u.port)) return std::nullopt;
  }
  if (!validPercentEscapes(rest)) return std::nullopt;
  u.path = std::string(rest);
  return u;
}

std::string redactURL(std::string_view text) {
  auto u = parseURL(text);
  // "http:user:pw@host" parses as an opaque address, but every reader of a
  // web address takes it as one with an authority.
  bool webOpaque = u && !u->opaque.empty() && (u->scheme == "http" || u->scheme == "https");
  if (u && !webOpaque) {
    if (!u->hasUser) return std::string(text);
    // Cut from the text itself: the parse keeps it as written, right after "//".
    std::size_t at = (u->scheme.empty() ? 0 : u->scheme.size() + 1) + 2;
    if (text.substr(at, u->userinfo.size() + 1) == u->userinfo + "@")
      return std::string(text.substr(0, at)) +
             std::string(text.substr(at + u->userinfo.size() + 1));
  }
  std::size_t start = 0;
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
  if (start < text.size() && isAlpha(text[start])) {
    std::size_t i = start + 1;
    while (i < text.size() &&
           (isAlnum(text[i]) || text[i] == '+' || text[i] == '-' || text[i] == '.'))
      ++i;
    if (i < text.size() && text[i] == ':') start = i + 1;
  }
  while (start < text.size() && (text[start] == '/' || text[start] == '\\')) ++start;
  std::size_t at = text.rfind('@');
  if (at == std::string_view::npos || at < start) return std::string(text);
  return std::string(text.substr(0, start)) + std::string(text.substr(at + 1));
}

ParsedURL resolveReference(const ParsedURL& base, const ParsedURL& ref) {
  ParsedURL t = ref;
  if (ref.scheme.empty()) t.scheme = base.scheme;
  if (!ref.scheme.empty() || ref.hasAuthority) {
    t.path = removeDotSegments(ref.path);
    return t;
  }
  if (!ref.opaque.empty()) return t;
  t.hasAuthority = base.hasAuthority;
  t.hasUser = base.hasUser;
  t.userinfo = base.userinfo;
  t.host = base.host;
  t.port = base.port;
  if (ref.path.empty()) {
    t.path = base.path;
    if (!ref.hasQuery) {
      t.hasQuery = base.hasQuery;
      t.query = base.query;
    }
    return t;
  }
  if (ref.path[0] == '/') {
    t.path = removeDotSegments(ref.path);
  } else {
    std::size_t slash = base.path.rfind('/');
    std::string dir =
        slash == std::string::npos ? std::string("/") : base.path.substr(0, slash + 1);
    t.path = removeDotSegments(dir + ref.path);
  }
  return t;
}

std::string queryEscape(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string r;
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    if (isAlnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      r += c;
    } else if (c == ' ') {
      r += '+';
    } else {
      r += '%';
      r += hex[b >> 4];
      r += hex[b & 15];
    }
  }
  return r;
}

// ---- IP addresses

namespace {

constexpr std::array<std::uint8_t, 12> kV4Prefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// Four decimal fields of 1 to 3 digits, each at most 255, no leading zero.
bool parseV4(std::string_view s, std::uint8_t* out) {
  for (int field = 0; field < 4; ++field) {
    if (field > 0) {
      if (s.empty() || s[0] != '.') return false;
      s.remove_prefix(1);
    }
    std::size_t n = 0;
    int v = 0;
    while (n < s.size() && isDigit(s[n]) && n < 4) v = v * 10 + (s[n++] - '0');
    if (n == 0 || n > 3 || v > 255 || (n > 1 && s[0] == '0')) return false;
    out[field] = static_cast<std::uint8_t>(v);
    s.remove_prefix(n);
  }
  return s.empty();
}

bool parseV6(std::string_view s, std::uint8_t* out) {
  std::array<std::uint8_t, 16> ip{};
  int ellipsis = -1;
  int i = 0;  // bytes written
  if (s.starts_with("::")) {
    ellipsis = 0;
    s.remove_prefix(2);
    if (s.empty()) {
      std::copy(ip.begin(), ip.end(), out);
      return true;
    }
  }
  while (i < 16) {
    std::size_t n = 0;
    unsigned v = 0;
    while (n < s.size() && isHex(s[n]) && n < 5) v = v * 16 + hexValue(s[n++]);
    if (n == 0 || n > 4) return false;
    if (n < s.size() && s[n] == '.') {
      // An IPv4 tail fills the last four bytes.
      if (ellipsis < 0 && i != 12) return false;
      if (i + 4 > 16) return false;
      if (!parseV4(s, &ip[i])) return false;
      s = {};
      i += 4;
      break;
    }
    ip[i++] = static_cast<std::uint8_t>(v >> 8);
    ip[i++] = static_cast<std::uint8_t>(v);
    s.remove_prefix(n);
    if (s.empty()) break;
    if (s[0] != ':' || s.size() == 1) return false;
    s.remove_prefix(1);
    if (s[0] == ':') {
      if (ellipsis >= 0) return false;
      ellipsis = i;
      s.remove_prefix(1);
      if (s.empty()) break;
    }
  }
  if (!s.empty()) return false;
  if (i < 16) {
    if (ellipsis < 0) return false;
    int n = 16 - i;
    for (int j = i - 1; j >= ellipsis; --j) ip[j + n] = ip[j];
    for (int j = ellipsis + n - 1; j >= ellipsis; --j) ip[j] = 0;
  } else if (ellipsis >= 0) {
    return false;  // "::" must stand for at least one group
  }
  std::copy(ip.begin(), ip.end(), out);
  return true;
}

}  // namespace

std::optional<IPAddress> parseIP(std::string_view text) {
  IPAddress a;
  if (text.find(':') == std::string_view::npos) {
    std::copy(kV4Prefix.begin(), kV4Prefix.end(), a.bytes.begin());
    if (!parseV4(text, &a.bytes[12])) return std::nullopt;
    return a;
  }
  if (!parseV6(text, a.bytes.data())) return std::nullopt;
  return a;
}

bool IPAddress::isV4() const {
  return std::equal(kV4Prefix.begin(), kV4Prefix.end(), bytes.begin());
}

bool IPAddress::isLoopback() const {
  if (isV4()) return bytes[12] == 127;
  for (int i = 0; i < 15; ++i)
    if (bytes[i] != 0) return false;
  return bytes[15] == 1;
}

bool IPAddress::isPrivate() const {
  if (isV4()) {
    return bytes[12] == 10 || (bytes[12] == 172 && (bytes[13] & 0xf0) == 16) ||
           (bytes[12] == 192 && bytes[13] == 168);
  }
  return (bytes[0] & 0xfe) == 0xfc;
}

bool IPAddress::inRange(const IPAddress& net, int bits) const {
  if (isV4() != net.isV4()) return false;
  int offset = isV4() ? 12 : 0;
  int total = isV4() ? 32 : 128;
  if (bits < 0 || bits > total) return false;
  for (int b = 0; b < bits; ++b) {
    int byte = offset + b / 8, mask = 0x80 >> (b % 8);
    if ((bytes[byte] & mask) != (net.bytes[byte] & mask)) return false;
  }
  return true;
}

}  // namespace pemra
