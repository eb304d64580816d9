#include "setup/guards.h"

#include <algorithm>
#include <cctype>

#include "util/utf.h"

namespace pemra {
namespace {

bool validOptionalPort(std::string_view p) {  // ":" followed by digits, or nothing
  if (p.empty()) return true;
  if (p[0] != ':') return false;
  return std::all_of(p.begin() + 1, p.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool validScheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

}  // namespace

HttpReply plainError(int status, const std::string& text) {
  return {
      status, "text/plain; charset=utf-8", {{"X-Content-Type-Options", "nosniff"}}, text + "\n"};
}

bool loopbackHost(std::string_view hostHeader) {
  std::string host = toLowerAscii(hostHeader);
  auto colon = host.rfind(':');
  if (colon != std::string::npos && colon > 0 && !host.ends_with(']')) host.resize(colon);
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1";
}

HttpHandler hostGuard(HttpHandler handler) {
  return [handler = std::move(handler)](const HttpRequest& req) {
    if (!loopbackHost(req.host)) return plainError(403, "forbidden");
    return handler(req);
  };
}

std::string urlHostName(std::string_view url) {
  for (char c : url)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "";
  auto colon = url.find(':');
  if (colon == std::string_view::npos || !validScheme(url.substr(0, colon))) return "";
  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//")) return "";
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos || !validOptionalPort(authority.substr(close + 1)))
      return "";
    std::string_view inside = authority.substr(1, close - 1);
    return std::string(inside.substr(0, inside.find('%')));  // without a zone
  }
  auto last = authority.rfind(':');
  if (last == std::string_view::npos) return std::string(authority);
  if (!validOptionalPort(authority.substr(last))) return "";
  return std::string(authority.substr(0, last));
}

bool localHostOK(const HttpRequest& req) {
  const std::string& from = req.origin.empty() ? req.referer : req.origin;
  if (from.empty()) return true;  // a program, such as a second instance, sends neither
  std::string host = urlHostName(from);
  return host == "127.0.0.1" || host == "localhost" || host == "::1";
}

}  // namespace pemra
