#include "setup/guards.h"

#include <string>

#include "util/utf.h"

namespace pemra {
namespace {

// url is the server's own origin, http://127.0.0.1:port or
// http://localhost:port, exactly as a browser writes it (lower case, no
// default port left out, no user); with pathAllowed (a Referer) a path,
// query or fragment may follow.
bool ownOrigin(std::string_view url, int port, bool pathAllowed) {
  if (port <= 0 || port > 65535) return false;
  for (const char* host : {"127.0.0.1", "localhost"}) {
    std::string origin = std::string("http://") + host + ":" + std::to_string(port);
    if (url == origin) return true;
    if (pathAllowed && url.size() > origin.size() && url.starts_with(origin) &&
        std::string_view("/?#").find(url[origin.size()]) != std::string_view::npos)
      return true;
  }
  return false;
}

}  // namespace

HttpReply plainError(int status, const std::string& text) {
  return {status, "text/plain; charset=utf-8", {}, text + "\n"};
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

bool localHostOK(const HttpRequest& req) {
  // A program, such as a second instance asking to quit, sends neither.
  if (req.origin.empty() && req.referer.empty()) return true;
  if (!req.origin.empty()) return ownOrigin(req.origin, req.localPort, false);
  return ownOrigin(req.referer, req.localPort, true);
}

}  // namespace pemra
