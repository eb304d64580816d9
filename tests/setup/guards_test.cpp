#include <gtest/gtest.h>

#include "setup/forms.h"
#include "setup/guards.h"
#include "setup/setup_routes.h"

namespace pemra {
namespace {

TEST(SetupGuards, HostHeaderMustNameLoopback) {
  struct Case {
    const char* host;
    bool ok;
  } cases[] = {
      {"127.0.0.1:17865", true},
      {"127.0.0.1", true},
      {"localhost", true},
      {"LOCALHOST:17865", true},
      {"[::1]:17865", true},
      {"[::1]", true},
      {"::1:17865", true},
      {"", false},
      {"::1", false},
      {"127.0.0.1.example:17865", false},
      {"127.0.0.2", false},
      {"example.com", false},
      {"localhost.", false},
      {"0.0.0.0", false},
      {":17865", false},
  };
  for (const auto& c : cases) EXPECT_EQ(loopbackHost(c.host), c.ok) << "[" << c.host << "]";
}

// Only the page the server itself serves (or a program sending neither
// header) may change state; any other page, on loopback or not, may not.
TEST(SetupGuards, OnlyTheServersOwnOriginMayChangeState) {
  struct Case {
    const char *origin, *referer;
    bool ok;
  } cases[] = {
      {"", "", true},  // a program, such as a second instance asking to quit
      {"http://127.0.0.1:17865", "", true},
      {"http://localhost:17865", "", true},
      {"http://127.0.0.1:17865", "http://evil.example/", true},  // Origin decides
      {"", "http://127.0.0.1:17865/", true},
      {"", "http://localhost:17865/?x=1", true},
      {"", "http://127.0.0.1:17865/save#top", true},
      {"", "http://127.0.0.1:17865", true},
      // The same host on another port: a dev server, another program's page.
      {"http://127.0.0.1:17866", "", false},
      {"http://localhost:9999", "", false},
      {"http://127.0.0.1", "", false},
      {"", "http://127.0.0.1:17866/", false},
      {"", "http://localhost:3000/app", false},
      // Another scheme, another spelling, another host.
      {"https://127.0.0.1:17865", "", false},
      {"ws://localhost:17865", "", false},
      {"", "https://localhost:17865/", false},
      {"http://[::1]:17865", "", false},  // the server listens on 127.0.0.1 only
      {"http://LOCALHOST:17865", "", false},
      {"HTTP://127.0.0.1:17865", "", false},
      {"http://127.0.0.1:017865", "", false},
      {"http://127.0.0.1:178650", "", false},
      {"http://127.0.0.1:17865/", "", false},  // no browser sends a path in Origin
      {"http://127.0.0.1.example:17865", "", false},
      {"http://user@127.0.0.1:17865", "", false},
      {"http://evil.example", "", false},
      {"null", "", false},
      {"null", "http://127.0.0.1:17865/", false},  // Origin decides
      {"http://evil.example", "http://127.0.0.1:17865/", false},
      {"", "http://evil.example/x", false},
      {"", "http://127.0.0.1:17865@evil.example/", false},
      {"", "http://127.0.0.1:17865.evil.example/", false},
      {"", "http://127.0.0.1:178650/", false},
      {"", "127.0.0.1:17865/", false},
      {"localhost", "", false},
  };
  for (const auto& c : cases) {
    HttpRequest r;
    r.origin = c.origin;
    r.referer = c.referer;
    r.localPort = 17865;
    EXPECT_EQ(localHostOK(r), c.ok) << c.origin << " | " << c.referer;
  }
  // Without the port the request came in on, no page is the server's own.
  HttpRequest unknown;
  EXPECT_TRUE(localHostOK(unknown));
  unknown.origin = "http://127.0.0.1:0";
  EXPECT_FALSE(localHostOK(unknown));
  unknown.origin = "http://127.0.0.1";
  EXPECT_FALSE(localHostOK(unknown));
}

TEST(SetupForms, TokenFieldFromBodyOrQuery) {
  struct Case {
    const char *method, *contentType, *body, *query, *expected;
  } cases[] = {
      {"POST", "application/x-www-form-urlencoded", "token=ab%2Bc+d&x=1", "", "ab+c d"},
      {"POST", "application/x-www-form-urlencoded; charset=UTF-8", "x=1&token=v", "token=q", "v"},
      {"POST", "application/x-www-form-urlencoded", "x=1", "token=q", "q"},
      {"POST", "text/plain", "token=body", "token=q", "q"},
      {"POST", "", "token=body", "", ""},
      {"POST", "application/x-www-form-urlencoded", "token=%zz&token=ok", "", "ok"},
      {"POST", "multipart/form-data; boundary=XyZ",
       "--XyZ\r\nContent-Disposition: form-data; name=\"other\"\r\n\r\n1\r\n"
       "--XyZ\r\nContent-Disposition: form-data; name=\"token\"\r\n\r\n tok en \r\n--XyZ--\r\n",
       "", " tok en "},
      {"POST", "multipart/form-data; boundary=\"q b\"",
       "--q b\r\nContent-Disposition: form-data; name=\"token\"; "
       "filename=\"t.txt\"\r\n\r\nfile\r\n--q b--\r\n",
       "token=q", "q"},
      {"GET", "application/x-www-form-urlencoded", "token=body", "token=q", "q"},
  };
  for (const auto& c : cases) {
    HttpRequest r;
    r.method = c.method;
    r.contentType = c.contentType;
    r.body = c.body;
    r.query = c.query;
    EXPECT_EQ(formValue(r, "token"), c.expected) << c.body;
  }
}

TEST(SetupSettings, DecodingAcceptsExactTypesOnly) {
  struct Case {
    const char* body;
    bool ok;
  } cases[] = {
      {R"({"popupOn":"never","autoHideSec":30,"intervalSec":60,"showNews":true})", true},
      {R"({})", true},
      {R"(null)", true},
      {R"({"popupOn":null,"autoHideSec":null,"showNews":null,"other":[1]})", true},
      {R"({"autoHideSec":-1})", true},  // a range matter, not a type matter
      {"", false},
      {"   ", false},
      {R"({"intervalSec":"60"})", false},
      {R"({"intervalSec":60.5})", false},
      {R"({"intervalSec":6e1})", false},
      {R"({"autoHideSec":18446744073709551615})", false},
      {R"({"showNews":"true"})", false},
      {R"({"showNews":1})", false},
      {R"({"popupOn":7})", false},
      {R"([])", false},
      {R"({"showNews":true)", false},
      {R"({"showNews":true} x)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeSettingsRequest(c.body).has_value(), c.ok) << c.body;
  auto r = decodeSettingsRequest(R"({"popupOn":"NEVER","autoHideSec":0,"intervalSec":3600})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->popupOn, "NEVER");
  EXPECT_EQ(r->autoHideSec, 0);
  EXPECT_EQ(r->intervalSec, 3600);
  EXPECT_FALSE(r->showNews);
}

}  // namespace
}  // namespace pemra
