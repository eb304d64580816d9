// The two checks in front of the settings routes: the Host header must name
// this machine's loopback (so a page reached through another name, as in DNS
// rebinding, is turned away), and a state-changing request must come from the
// server's own page or from a program that sends no Origin or Referer at all.
// Another page on loopback (a dev server, another program's page on another
// port) is a different origin and gets nothing changed.
#pragma once

#include <functional>
#include <string_view>

#include "net/http_types.h"

namespace pemra {

using HttpHandler = std::function<HttpReply(const HttpRequest&)>;

// The Host header, lower-cased and without its port, is 127.0.0.1, localhost, [::1] or ::1.
bool loopbackHost(std::string_view host);

// Wraps handler so that only requests with a loopback Host reach it; the
// others get 403 "forbidden".
HttpHandler hostGuard(HttpHandler handler);

// Neither Origin nor Referer is sent, or Origin (when present, else Referer)
// is the origin of the port the request came in on (req.localPort).
bool localHostOK(const HttpRequest& req);

}  // namespace pemra
