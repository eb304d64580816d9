// The two checks in front of the settings routes: the Host header must name
// this machine's loopback (so a page reached through another name, as in DNS
// rebinding, is turned away), and a state-changing request must come from a
// loopback page or from a program that sends no Origin or Referer at all.
#pragma once

#include <functional>
#include <string_view>

#include "setup/http_types.h"

namespace pemra {

using HttpHandler = std::function<HttpReply(const HttpRequest&)>;

// The Host header, lower-cased and without its port, is 127.0.0.1, localhost, [::1] or ::1.
bool loopbackHost(std::string_view host);

// Wraps handler so that only requests with a loopback Host reach it; the
// others get 403 "forbidden".
HttpHandler hostGuard(HttpHandler handler);

// Origin (or, when empty, Referer) is absent, or a URL whose host is exactly
// 127.0.0.1, localhost or ::1, whatever its port.
bool localHostOK(const HttpRequest& req);

// The host name of an absolute URL without port and brackets; empty when the
// text does not parse as one.
std::string urlHostName(std::string_view url);

}  // namespace pemra
