// One request and one reply as the settings routes see them: plain values,
// so the routes know nothing of the socket machinery below them.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace pemra {

struct HttpRequest {
  std::string method;  // as sent, e.g. "GET"
  std::string target;  // as sent, e.g. "/save?token=x"
  std::string path;    // the target's path, without the query
  std::string query;   // after "?", empty when none
  std::string host, origin, referer, contentType;
  std::string body;
};

struct HttpReply {
  int status = 200;
  std::string contentType;
  std::vector<std::pair<std::string, std::string>> headers;  // in addition to the type
  std::string body;
};

// The plain-text error form: status, "text/plain; charset=utf-8",
// "X-Content-Type-Options: nosniff" and the text with a line feed.
HttpReply plainError(int status, const std::string& text);

}  // namespace pemra
