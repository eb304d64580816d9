#include "portal/url.h"

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <vector>

#include "util/utf.h"

namespace pemra {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isAlpha(c) || isDigit(c); }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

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
//
// Asio reads the addresses, but it hands the text to the system's own
// parser, and those differ: on Windows it also takes the forms that browsers
// take (127.1, 0177.0.0.1, 0x7f.0.0.1) and a ":port" or "[...]", elsewhere an
// IPv6 "%zone". The link and proxy rules read only the strict forms, alike on
// every build, so the shape is checked here first: dotted decimal is four
// fields of 1 to 3 digits without a leading zero, and IPv6 text holds only
// hex digits and colons, with at most an IPv4 tail of that shape. A host in
// any other form is a name to the rules, and never a trusted one.

namespace {

constexpr std::array<std::uint8_t, 12> kV4Prefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// The field values are left to Asio.
bool dottedDecimalShape(std::string_view s) {
  for (int field = 1;; ++field) {
    std::size_t n = 0;
    while (n < s.size() && isDigit(s[n])) ++n;
    if (n == 0 || n > 3 || (n > 1 && s[0] == '0')) return false;
    s.remove_prefix(n);
    if (s.empty()) return field == 4;
    if (s[0] != '.' || field == 4) return false;
    s.remove_prefix(1);
  }
}

bool v6Shape(std::string_view s) {
  std::size_t lastColon = s.rfind(':');
  std::string_view tail = s.substr(lastColon + 1);
  for (char c : s.substr(0, lastColon))
    if (!isHex(c) && c != ':') return false;
  if (tail.find('.') != std::string_view::npos) return dottedDecimalShape(tail);
  return std::all_of(tail.begin(), tail.end(), isHex);
}

}  // namespace

std::optional<IPAddress> parseIP(std::string_view text) {
  IPAddress a;
  boost::system::error_code ec;
  if (text.find(':') == std::string_view::npos) {
    if (!dottedDecimalShape(text)) return std::nullopt;
    auto v4 = boost::asio::ip::make_address_v4(std::string(text), ec);
    if (ec) return std::nullopt;
    auto bytes = v4.to_bytes();
    std::copy(kV4Prefix.begin(), kV4Prefix.end(), a.bytes.begin());
    std::copy(bytes.begin(), bytes.end(), a.bytes.begin() + kV4Prefix.size());
    return a;
  }
  if (!v6Shape(text)) return std::nullopt;
  auto v6 = boost::asio::ip::make_address_v6(std::string(text), ec);
  if (ec) return std::nullopt;
  auto bytes = v6.to_bytes();
  std::copy(bytes.begin(), bytes.end(), a.bytes.begin());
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
