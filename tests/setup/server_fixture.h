// A running settings server over a TestApp, and requests to it as raw bytes.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "setup/raw_http.h"
#include "setup/setup_server.h"
#include "support/recording_views.h"
#include "support/test_app.h"

namespace pemra::test {

// A header value that leaves the header out of the request.
inline const std::string kOmit = "<omit>";

class SetupServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto p = std::make_unique<RecordingPanel>();
    panel = p.get();
    t.app.panel = std::move(p);
    configure();
    port = startSetupServer(t.app);
    ASSERT_GT(port, 0);
  }
  // Runs before the server starts: limits, portal base.
  virtual void configure() {}

  std::string hostHeader() const { return "127.0.0.1:" + std::to_string(port); }

  // The request's bytes: the method, target and headers as given (a Host of
  // the server's address unless headers name one), Content-Length for a body
  // or a POST, and Connection: close.
  std::string bytes(const std::string& method, const std::string& target,
                    std::map<std::string, std::string> headers = {}, const std::string& body = "") {
    if (!headers.count("Host")) headers["Host"] = hostHeader();
    std::string s = method + " " + target + " HTTP/1.1\r\n";
    for (auto& [k, v] : headers)
      if (v != kOmit) s += k + ": " + v + "\r\n";
    if (!body.empty() || method == "POST")
      s += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    s += "Connection: close\r\n\r\n" + body;
    return s;
  }

  RawReply call(const std::string& method, const std::string& target,
                std::map<std::string, std::string> headers = {}, const std::string& body = "") {
    auto r = rawExchange(port, bytes(method, target, std::move(headers), body));
    EXPECT_TRUE(r.has_value()) << method << " " << target;
    return r.value_or(RawReply{});
  }

  TestApp t;
  RecordingPanel* panel = nullptr;
  int port = 0;
};

}  // namespace pemra::test
