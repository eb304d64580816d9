// One request and one reply as the settings routes see them: plain values,
// so the routes know nothing of the socket machinery below them.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace pemra {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;  // as sent, e.g. "GET"
  std::string target;  // as sent, e.g. "/save?token=x"
  std::string path;    // the target's path, without the query
  std::string query;   // after "?", empty when none
  std::string host, origin, referer, contentType;
  std::string body;
  int localPort = 0;  // the server's port the request came in on; 0 when unknown
};

struct HttpReply {
  int status = 200;
  std::string contentType;
  HttpHeaders headers;  // in addition to the type and the server's own (HttpRoutes)
  std::string body;
};

// The plain-text error form: status, "text/plain; charset=utf-8" and the
// text with a line feed ("X-Content-Type-Options: nosniff" comes with every reply).
HttpReply plainError(int status, const std::string& text);

}  // namespace pemra
