#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "setup/server_fixture.h"

namespace pemra::test {
namespace {

using namespace std::chrono_literals;

// Short limits, so that a slow client is cut off without a real-time wait
// of seconds.
class Limits : public SetupServerTest {
 protected:
  void configure() override {
    t.app.setup.limits.readHeader = 1s;
    t.app.setup.limits.readBody = 1s;
    t.app.setup.limits.maxConnections = 8;
  }
  bool alive() {
    auto r = rawExchange(port, bytes("GET", "/__alive"));
    return r && r->status == 200 && r->body == "ok";
  }
};

TEST_F(Limits, OversizedRequestsGet413) {
  std::string bigHeader = bytes("GET", "/settings", {{"X-Fill", std::string(17 * 1024, 'a')}});
  std::string declaredBody =
      "POST /settings HTTP/1.1\r\nHost: " + hostHeader() + "\r\nContent-Length: 70000\r\n\r\n{";
  std::string chunkedBody = "POST /settings HTTP/1.1\r\nHost: " + hostHeader() +
                            "\r\nTransfer-Encoding: chunked\r\n\r\n10000\r\n" +
                            std::string(0x10000, ' ') + "\r\n10\r\n" + std::string(16, ' ') +
                            "\r\n0\r\n\r\n";
  for (const std::string& req : {bigHeader, declaredBody, chunkedBody}) {
    auto r = rawExchange(port, req);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, 413) << req.substr(0, 80);
    EXPECT_EQ(r->headers["connection"], "close");
  }
  // A body right at the cap is still read and answered.
  std::string atCap = "{\"showNews\":false" + std::string(64 * 1024 - 18, ' ') + "}";
  ASSERT_EQ(atCap.size(), 64u * 1024);
  auto r = call("POST", "/settings", {}, atCap);
  EXPECT_EQ(r.body, R"({"ok":true})");
  EXPECT_TRUE(alive());
}

TEST_F(Limits, MalformedRequestsGet400AndTheServerGoesOn) {
  for (const char* req :
       {"GARBAGE\r\n\r\n", "GET /\r\n\r\n", "GET / HTTP/9.9\r\nHost: x\r\n\r\n",
        "GET / HTTP/1.1\r\nNo colon here\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: 127.0.0.1\r\n\r\n",
        "POST /settings HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: x\r\n\r\n"}) {
    RawConn c(port);
    ASSERT_TRUE(c.send(req));
    std::string got = c.readUntilClosed(5s);
    EXPECT_TRUE(got.starts_with("HTTP/1.1 400 Bad Request\r\n")) << req << " -> " << got;
  }
  EXPECT_TRUE(alive());
}

TEST_F(Limits, SlowClientsAreCutOffAtTheHeaderDeadline) {
  RawConn silent(port);
  RawConn trickling(port);
  ASSERT_TRUE(trickling.send("GET /settings HTTP/1.1\r\nHo"));
  EXPECT_TRUE(silent.closedWithin(5s));
  EXPECT_TRUE(trickling.closedWithin(5s));
  // A body that never comes is cut off too.
  RawConn noBody(port);
  ASSERT_TRUE(noBody.send("POST /settings HTTP/1.1\r\nHost: " + hostHeader() +
                          "\r\nContent-Length: 10\r\n\r\n{"));
  EXPECT_TRUE(noBody.closedWithin(5s));
  EXPECT_TRUE(alive());
}

TEST_F(Limits, ExpectContinueGetsTheGoAheadBeforeTheBody) {
  RawConn c(port);
  std::string body = R"({"autoHideSec":600})";
  ASSERT_TRUE(c.send("POST /settings HTTP/1.1\r\nHost: " + hostHeader() +
                     "\r\nExpect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\n\r\n"));
  auto interim = c.readReply(5s);
  ASSERT_TRUE(interim.has_value());
  EXPECT_EQ(interim->statusLine, "HTTP/1.1 100 Continue");
  ASSERT_TRUE(c.send(body));
  auto r = c.readReply(5s);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->body, R"({"ok":true})");
  std::lock_guard lk(t.app.stateMu);
  EXPECT_EQ(t.app.cfg.AutoHideSec, 600);
}

TEST_F(Limits, KeepAliveConnectionAnswersInTurnThenIdlesOut) {
  RawConn c(port);
  std::string req = "GET /__alive HTTP/1.1\r\nHost: " + hostHeader() + "\r\n\r\n";
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(c.send(req));
    auto r = c.readReply(5s);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->body, "ok");
  }
  EXPECT_TRUE(c.closedWithin(5s));  // idle past the header deadline
}

// Idle connections that would stay for long: only the connection cap helps.
class Flood : public Limits {
 protected:
  void configure() override {
    Limits::configure();
    t.app.setup.limits.readHeader = 60s;
  }
};

TEST_F(Flood, IdleConnectionsDoNotStopThePage) {
  std::vector<std::unique_ptr<RawConn>> flood;
  for (int i = 0; i < 40; ++i) {
    flood.push_back(std::make_unique<RawConn>(port));
    ASSERT_TRUE(flood.back()->connected());
    flood.back()->send("GET / HTTP/1.1\r\n");  // and never more
  }
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(alive()) << i;
  auto r = call("GET", "/settings");
  EXPECT_EQ(r.status, 200);
}

}  // namespace
}  // namespace pemra::test
