// Address parsing, reference resolution and query escaping.
#include <gtest/gtest.h>

#include "portal/url.h"

namespace pemra {
namespace {

TEST(Url, ParseTable) {
  struct Case {
    std::string text;
    bool ok;
    std::string scheme, hostname, port, path;
  } cases[] = {
      {"https://portal.example.edu/a/b?x=1#f", true, "https", "portal.example.edu", "", "/a/b"},
      {"HTTP://Host:8080", true, "http", "Host", "8080", ""},
      {"http://[::1]:9/x", true, "http", "::1", "9", "/x"},
      {"http://user:pw@host/", true, "http", "host", "", "/"},
      {"http://host:/", true, "http", "host", "", "/"},
      {"mailto:a@b", true, "mailto", "", "", ""},
      {"/relative/path", true, "", "", "", "/relative/path"},
      {"//host/p", true, "", "host", "", "/p"},
      {"https://a b/", false},
      {"https://host:8x/", false},
      {"https://[::1/", false},
      {"https://host/%zz", false},
      {"https://host/\x01", false},
      {":nothing", false},
      {"a:b/c", true, "a", "", "", ""},
      {"1a:b", false},  // not a scheme, and a colon in the first segment
      {"https://us er@host/", false},
  };
  for (const auto& c : cases) {
    auto u = parseURL(c.text);
    ASSERT_EQ(u.has_value(), c.ok) << c.text;
    if (!u) continue;
    EXPECT_EQ(u->scheme, c.scheme) << c.text;
    EXPECT_EQ(u->hostname(), c.hostname) << c.text;
    EXPECT_EQ(u->port, c.port) << c.text;
    EXPECT_EQ(u->path, c.path) << c.text;
  }
}

TEST(Url, TextIsKeptAsWritten) {
  for (std::string s : {"https://h/a%20b?q=%E4#x", "http://u@h:1/p", "https://h", "https://h/?"})
    EXPECT_EQ(parseURL(s)->text(), s);
}

TEST(Url, RedactedTextKeepsAllButTheUserInformation) {
  struct Case {
    std::string text, shown;
  } cases[] = {
      {"https://user:password@proxy.test:3128", "https://proxy.test:3128"},
      {"http://user@proxy.test:3128/", "http://proxy.test:3128/"},
      {"socks5h://u%40x:p%3Ass%2F@[::1]:1080", "socks5h://[::1]:1080"},
      {"https://a:b@portal.example.edu/p/q?x=1#f", "https://portal.example.edu/p/q?x=1#f"},
      {"//user:pw@b.test/x", "//b.test/x"},
      {"http://user@b.test:/x", "http://b.test:/x"},  // an empty port stays as written
      // Not addresses: everything up to the last "@" goes.
      {"http://user:pa/ss@proxy.test:3128", "http://proxy.test:3128"},
      {"https://user:pa ss@a.test/", "https://a.test/"},
      {"http://user:p%zz@proxy.test", "http://proxy.test"},
      {"http:user:pw@a.test/x", "http:a.test/x"},
      {"https:\\\\user:pw@a.test/", "https:\\\\a.test/"},
      {"user name:pw@a.test", "a.test"},
      // Nothing to remove: kept as written.
      {" /portal/x ", " /portal/x "},
      {"https://portal.example.edu/@me", "https://portal.example.edu/@me"},
      {"mailto:someone@example.edu", "mailto:someone@example.edu"},
      {"not a url", "not a url"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(redactURL(c.text), c.shown) << c.text;
}

TEST(Url, ResolveReferenceTable) {
  auto base = *parseURL("https://a.test/dir/page?q=1");
  struct Case {
    std::string ref, want;
  } cases[] = {
      {"next", "https://a.test/dir/next"},     {"../up", "https://a.test/up"},
      {"../../../up", "https://a.test/up"},    {"/abs", "https://a.test/abs"},
      {"?z=2", "https://a.test/dir/page?z=2"}, {"", "https://a.test/dir/page?q=1"},
      {"//b.test/x", "https://b.test/x"},      {"http://c.test/./y/../z", "http://c.test/z"},
      {"./", "https://a.test/dir/"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolveReference(base, *parseURL(c.ref)).text(), c.want) << c.ref;
}

TEST(Url, QueryEscape) {
  EXPECT_EQ(queryEscape("2.0.16"), "2.0.16");
  EXPECT_EQ(queryEscape("a b&c=d/é~_-"), "a+b%26c%3Dd%2F%C3%A9~_-");
}

TEST(Url, IPAddresses) {
  struct Case {
    std::string text;
    bool ok, loopback, priv;
  } cases[] = {
      {"127.0.0.1", true, true, false},
      {"10.0.0.1", true, false, true},
      {"::1", true, true, false},
      {"::", true, false, false},
      {"fc00::", true, false, true},
      {"fe00::", true, false, false},
      {"1:2:3:4:5:6:7:8", true, false, false},
      {"::ffff:192.168.1.1", true, false, true},
      {"1::2::3", false},
      {"1:2:3:4:5:6:7:8:9", false},
      {"256.0.0.1", false},
      {"01.2.3.4", false},
      {"1.2.3", false},
      {"12345::", false},
      {"fe80::1%eth0", false},
      {"", false},
      // Forms that some systems' parsers take, refused alike on every build.
      {"127.1", false},
      {"0177.0.0.1", false},
      {"0x7f.0.0.1", false},
      {"1.2.3.4:80", false},
      {"1.2.3.4.5", false},
      {" 1.2.3.4", false},
      {"[::1]", false},
      {"[::1]:80", false},
      {"fe80::1%25eth0", false},
      {"fe80::1%1", false},
      {"::ffff:01.2.3.4", false},
      {"::ffff:1.2.3", false},
      {"::1 ", false},
      {"1::2:3:4:5:6:7", true, false, false},
      {"::1.2.3.4", true, false, false},
      {"1:2:3:4:5:6:1.2.3.4", true, false, false},
      {"1:2:3:4:5:6:7::", true, false, false},
      {"FC00::1", true, false, true},
      {"255.255.255.255", true, false, false},
      {"0.0.0.0", true, false, false},
  };
  for (const auto& c : cases) {
    auto ip = parseIP(c.text);
    ASSERT_EQ(ip.has_value(), c.ok) << c.text;
    if (!ip) continue;
    EXPECT_EQ(ip->isLoopback(), c.loopback) << c.text;
    EXPECT_EQ(ip->isPrivate(), c.priv) << c.text;
  }
}

}  // namespace
}  // namespace pemra
