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

TEST(SetupGuards, OriginOrRefererMustBeALoopbackPage) {
  struct Case {
    const char *origin, *referer;
    bool ok;
  } cases[] = {
      {"", "", true},
      {"http://localhost:9999", "", true},
      {"http://127.0.0.1:17865", "", true},
      {"http://[::1]:17865", "", true},
      {"https://127.0.0.1", "", true},
      {"null", "", false},
      {"http://LOCALHOST:17865", "", false},
      {"http://127.0.0.1.example", "", false},
      {"http://evil.example", "http://127.0.0.1:17865/", false},  // Origin wins
      {"", "http://127.0.0.1:17865/", true},
      {"", "http://evil.example/x", false},
      {"http://localhost:abc", "", false},
      {"http://[::1", "", false},
      {"http://user@localhost:1/", "", true},
      {"http://localhost@evil.example/", "", false},
      {"localhost", "", false},
  };
  for (const auto& c : cases) {
    HttpRequest r;
    r.origin = c.origin;
    r.referer = c.referer;
    EXPECT_EQ(localHostOK(r), c.ok) << c.origin << " | " << c.referer;
  }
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
