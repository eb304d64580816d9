// The server writes its replies by hand, as one buffer: the bytes must be
// exactly what the HTTP library's own writer sends for the same message, for
// every kind of reply the routes give (with and without a body, HEAD,
// keep-alive or close, extra headers, an unusual status).
#include <gtest/gtest.h>

#include <sstream>
#include <utility>  // before Asio, whose awaitable.hpp needs std::exchange

#include <boost/beast/http.hpp>

#include "net/http_exchange.h"

namespace pemra::test {
namespace {

std::string libraryBytes(const http_exchange::Response& res) {
  std::ostringstream out;
  out << res;
  return out.str();
}

TEST(WireBytes, AreWhatTheLibrarysWriterSends) {
  HttpRoutes routes;
  routes.replyHeaders = {{"X-Content-Type-Options", "nosniff"}, {"Cache-Control", "no-store"}};
  struct Case {
    const char* what;
    HttpReply reply;
    bool keepAlive;
    bool head;
  };
  const Case cases[] = {
      {"a page", {200, "text/html; charset=utf-8", {}, "<p>设置</p>"}, true, false},
      {"HEAD keeps the length, drops the body",
       {200, "application/json", {}, "{\"a\":1}"},
       true,
       true},
      {"closing, with headers of its own",
       {303, "", {{"Location", "/"}, {"Set-Cookie", "a=b"}}, ""},
       false,
       false},
      {"refused", {403, "text/plain; charset=utf-8", {}, "禁止"}, false, false},
      {"too large", {413, "text/plain", {}, "x"}, false, false},
      {"a status without a usual reason", {299, "text/plain", {}, "odd"}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    http_exchange::Response res;
    http_exchange::toResponse(routes, c.reply, c.keepAlive, c.head, res);
    EXPECT_EQ(http_exchange::wireBytes(res), libraryBytes(res));
  }
  EXPECT_EQ(http_exchange::wireBytes(http_exchange::continueResponse()),
            "HTTP/1.1 100 Continue\r\n\r\n");
}

}  // namespace
}  // namespace pemra::test
