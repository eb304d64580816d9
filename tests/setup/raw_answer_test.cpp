#include <gtest/gtest.h>

#include "net/http_server.h"
#include "setup/server_fixture.h"
#include "setup/setup_routes.h"

namespace pemra::test {
namespace {

using namespace std::chrono_literals;

class RawAnswer : public SetupServerTest {
 protected:
  pemra::RawAnswer answer(std::string_view raw) {
    return answerRawRequest(setupServerRoutes(t.app), t.app.setup.limits, raw, port);
  }
  // What the running server writes back for raw, sent before this side
  // closes, until it closes too.
  std::string overSocket(const std::string& raw) {
    RawConn c(port);
    EXPECT_TRUE(c.send(raw));
    c.endSending();
    return c.readUntilClosed(10s);
  }
};

// The socket-free handling writes exactly what the server writes for the
// same bytes, for answered, refused, broken and unfinished requests alike.
TEST_F(RawAnswer, WritesWhatTheServerWrites) {
  std::string tooLong = "POST /settings HTTP/1.1\r\nHost: " + hostHeader() +
                        "\r\nContent-Length: 70000\r\nConnection: close\r\n\r\n{";
  for (const std::string& raw :
       {bytes("GET", "/"), bytes("GET", "/settings"), bytes("HEAD", "/settings"),
        bytes("GET", "/__alive"), bytes("GET", "/nowhere"), bytes("GET", "/quit"),
        bytes("POST", "/settings", {{"Origin", "http://evil.example"}}, "{}"),
        bytes("POST", "/settings", {{"Origin", "http://127.0.0.1:" + std::to_string(port)}}, "{}"),
        bytes("POST", "/quit", {{"Origin", "http://127.0.0.1:" + std::to_string(port + 1)}}),
        bytes("POST", "/settings", {}, "[1]"),
        bytes("POST", "/save", {{"Content-Type", "application/x-www-form-urlencoded"}}, "token="),
        bytes("GET", "/", {{"Host", "evil.example"}}),
        bytes("POST", "/settings", {{"Expect", "100-continue"}}, "{\"x\":1}"), tooLong,
        std::string("GARBAGE\r\n\r\n"),
        std::string("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: 127.0.0.1\r\n\r\n"),
        std::string("GET /settings HTTP/1.1\r\nHost: localhost\r\n\r\n"),  // kept alive
        std::string("GET / HTTP/1.1\r\nHost: 127.0.0.1"),
        std::string("POST /settings HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\n"
                    "Content-Length: 9\r\n\r\n{}")}) {
    EXPECT_EQ(answer(raw).bytes, overSocket(raw)) << raw.substr(0, 60);
  }
}

TEST_F(RawAnswer, ClosesWithoutAReplyWhereTheClientWentAway) {
  for (std::string_view raw : {"", "GET / HTTP/1.1\r\nHost: 127.0.0.1",
                               "POST /settings HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                               "Content-Length: 9\r\n\r\n{}"})
    EXPECT_EQ(answer(raw).bytes, "") << raw;
  auto r = answer(
      "POST /settings HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\n"
      "Content-Length: 9\r\n\r\n{}");
  EXPECT_EQ(r.bytes, "HTTP/1.1 100 Continue\r\n\r\n");
}

// A route that fails still gets an answer, and it carries every reply's headers.
TEST_F(RawAnswer, AFailingRouteGets500WithTheReplyHeaders) {
  HttpRoutes routes = setupServerRoutes(t.app);
  routes.handle = [](const HttpRequest&) -> HttpReply { throw std::runtime_error("broken"); };
  std::string bytes =
      answerRawRequest(routes, t.app.setup.limits, this->bytes("GET", "/"), port).bytes;
  EXPECT_TRUE(bytes.starts_with("HTTP/1.1 500 Internal Server Error\r\n")) << bytes;
  for (const auto& [name, value] : routes.replyHeaders)
    EXPECT_NE(bytes.find("\r\n" + name + ": " + value + "\r\n"), std::string::npos) << name;
  EXPECT_FALSE(routes.replyHeaders.empty());
}

TEST_F(RawAnswer, HeadRepliesCarryTheLengthWithoutTheBody) {
  auto r = answer(bytes("HEAD", "/__alive"));
  EXPECT_TRUE(r.head);
  EXPECT_TRUE(r.bytes.starts_with("HTTP/1.1 200 OK\r\n")) << r.bytes;
  EXPECT_NE(r.bytes.find("Content-Length: 2\r\n"), std::string::npos) << r.bytes;
  EXPECT_TRUE(r.bytes.ends_with("\r\n\r\n")) << r.bytes;
}

}  // namespace
}  // namespace pemra::test
