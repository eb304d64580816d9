// The link check: which hosts are trusted, how links resolve, what openURL
// logs and starts, and the --check-url diagnostic of the start-up sequence.
#include <gtest/gtest.h>

#include "app/startup.h"
#include "portal/links.h"
#include "support/test_app.h"

namespace pemra {
namespace {

using test::TestApp;

const LinkRules kRules{"https://portal.example.edu", {"example.edu", "example-approval.edu"}};

// openURL over the fake desktop, with the log the test reads.
class OpenLinks : public ::testing::Test {
 protected:
  void open(std::string_view link) {
    openURL(kRules, *t.fake.shell, *t.fake.processes, t.app.tasks, link);
  }
  TestApp t;
};

TEST(Links, TrustedHosts) {
  struct Case {
    std::string host;
    bool trusted;
  } cases[] = {
      {"127.0.0.1", true},
      {"localhost", true},
      {"LOCALHOST", true},
      {"localhost.", true},
      {"::1", true},
      {"127.0.0.2", true},
      {"127.255.255.254", true},
      {"10.1.2.3", true},
      {"172.16.0.1", true},
      {"172.31.255.255", true},
      {"192.168.0.5", true},
      {"fc00::1", true},
      {"fdab:1234::9", true},
      {"::ffff:10.0.0.1", true},
      {"::ffff:127.0.0.1", true},
      {"8.8.8.8", false},
      {"172.32.0.1", false},
      {"172.15.255.255", false},
      {"192.169.0.1", false},
      {"fe80::1", false},
      {"2001:db8::1", false},
      {"0177.0.0.1", false},
      {"10.1.2", false},
      {"", false},
      {"example.edu", true},
      {"portal.example.edu", true},
      {"PORTAL.EXAMPLE.EDU", true},
      {"portal.example.edu.", true},
      {"oa.example-approval.edu", true},
      {"badexample.edu", false},
      {"example.edu.evil.test", false},
      {"portal.example.edu..", false},
      {"localhost.evil.test", false},
      {"127.0.0.1.evil.test", false},
  };
  for (const auto& c : cases) EXPECT_EQ(trustedHost(kRules, c.host), c.trusted) << c.host;
}

TEST(Links, AnUnsetTrustedDomainTrustsNothing) {
  LinkRules rules = kRules;
  rules.trustedDomains = {"", "example-approval.edu"};
  EXPECT_FALSE(trustedHost(rules, "anything."));
  EXPECT_FALSE(trustedHost(rules, "anything"));
  EXPECT_TRUE(trustedHost(rules, "oa.example-approval.edu"));
}

TEST(Links, Resolve) {
  const std::string base = "https://portal.example.edu";
  struct Case {
    std::string link, text;
    bool ok;
  } cases[] = {
      {" /portal/x ", base + "/portal/x", true},
      {"\t/portal/notices.html?id=3\n", base + "/portal/notices.html?id=3", true},
      {"//evil.test/x", base + "//evil.test/x", true},
      {"https://8.8.8.8/x", "https://8.8.8.8/x", true},
      {"HTTPS://anywhere.test/a b", "HTTPS://anywhere.test/a b", true},
      {"http://anywhere.test/", "http://anywhere.test/", false},
      {"http://localhost:8080/x", "http://localhost:8080/x", true},
      {"http://127.0.0.1:17865/", "http://127.0.0.1:17865/", true},
      {"http://127.0.0.2/", "http://127.0.0.2/", true},
      {"http://10.1.2.3/", "http://10.1.2.3/", true},
      {"http://192.168.0.5/", "http://192.168.0.5/", true},
      {"http://8.8.8.8/", "http://8.8.8.8/", false},
      {"http://172.32.0.1/", "http://172.32.0.1/", false},
      {"http://[::1]:9/", "http://[::1]:9/", true},
      {"http://[fd00::5]/", "http://[fd00::5]/", true},
      {"http://[2001:db8::1]/", "http://[2001:db8::1]/", false},
      {"HTTP://PORTAL.EXAMPLE.EDU./x", "HTTP://PORTAL.EXAMPLE.EDU./x", true},
      {"http://oa.example-approval.edu/", "http://oa.example-approval.edu/", true},
      {"http://badexample.edu/", "http://badexample.edu/", false},
      {"http://user@example.edu@evil.test/", "http://user@example.edu@evil.test/", false},
      {"file:///etc/passwd", "file:///etc/passwd", false},
      {"ftp://example.edu/f", "ftp://example.edu/f", false},
      {"mailto:someone@example.edu", "mailto:someone@example.edu", false},
      {"javascript:alert(1)", "javascript:alert(1)", false},
      {"portal/x", "portal/x", false},
      {"example.edu", "example.edu", false},
      {"https:///nohost", "https:///nohost", false},
      {"https://exa mple.edu/", "https://exa mple.edu/", false},
      {"https://example.edu:port/", "https://example.edu:port/", false},
      {"https://example.edu/%zz", "https://example.edu/%zz", false},
      {"", "", false},
      {"   ", "", false},
  };
  for (const auto& c : cases) {
    ResolvedURL r = resolveURL(kRules, c.link);
    EXPECT_EQ(r.text, c.text) << "[" << c.link << "]";
    EXPECT_EQ(r.ok, c.ok) << "[" << c.link << "]";
  }
}

TEST_F(OpenLinks, OpenHandsTheResolvedLinkToTheDesktopAndLogsIt) {
  open(" /portal/x ");
  auto started = t.fake.processes->started();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].program, "open-link");
  EXPECT_EQ(started[0].args, std::vector<std::string>{"https://portal.example.edu/portal/x"});
  EXPECT_NE(t.log().find("打开链接: https://portal.example.edu/portal/x\n"), std::string::npos);
  t.app.tasks.joinAll();  // the wait-url task ends with the handler
  EXPECT_EQ(t.log().find("[panic]"), std::string::npos);
}

TEST_F(OpenLinks, ARefusedLinkIsLoggedAsItWasPassedAndNothingStarts) {
  open("  http://8.8.8.8/x ");
  EXPECT_TRUE(t.fake.processes->started().empty());
  EXPECT_NE(t.log().find("拒绝打开链接:   http://8.8.8.8/x \n"), std::string::npos);
  EXPECT_EQ(t.log().find(" 打开链接: "), std::string::npos);
}

TEST_F(OpenLinks, LoggedLinksHaveNoUserInformation) {
  open("https://user:secret@portal.example.edu/a");
  open(" http://user:secret@8.8.8.8/x");
  t.fake.processes->failWith = "no handler";
  open("https://user:secret@portal.example.edu/b");
  t.app.tasks.joinAll();
  std::string log = t.log();
  EXPECT_NE(log.find("打开链接: https://portal.example.edu/a\n"), std::string::npos) << log;
  EXPECT_NE(log.find("拒绝打开链接:  http://8.8.8.8/x\n"), std::string::npos) << log;
  EXPECT_NE(log.find("打开链接失败 https://portal.example.edu/b: no handler"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
  // The desktop still gets the link as it was given.
  ASSERT_FALSE(t.fake.processes->started().empty());
  EXPECT_EQ(t.fake.processes->started()[0].args,
            std::vector<std::string>{"https://user:secret@portal.example.edu/a"});
}

TEST_F(OpenLinks, AFailedStartIsLogged) {
  t.fake.processes->failWith = "no handler";
  open("https://portal.example.edu/a");
  EXPECT_NE(t.log().find("打开链接失败 https://portal.example.edu/a: no handler"),
            std::string::npos);
}

TEST(Links, CheckUrlLogsTheVerdictAndDoesNothingElse) {
  struct Case {
    std::string arg, line;
  } cases[] = {
      {" /portal/x ", "check-url  /portal/x  -> true (https://portal.example.edu/portal/x)"},
      {"http://8.8.8.8/", "check-url http://8.8.8.8/ -> false (http://8.8.8.8/)"},
      {"", "check-url  -> false ()"},
      {"https://user:secret@portal.example.edu/x",
       "check-url https://portal.example.edu/x -> true (https://portal.example.edu/x)"},
  };
  for (const auto& c : cases) {
    TestApp one(/*openLog=*/false);
    one.app.links.portalBase = "https://portal.example.edu";
    runMain(one.app, {"pemra", "--check-url", c.arg});
    std::string log = one.log();
    EXPECT_NE(log.find(c.line + "\n"), std::string::npos) << log;
    EXPECT_EQ(one.fake.lock->attempts, 0);  // no lock, no configuration, no tray
    EXPECT_FALSE(one.fake.tray->running);
    EXPECT_EQ(log.find("配置："), std::string::npos);
    EXPECT_TRUE(one.fake.processes->started().empty());
  }
}

TEST(Links, CheckUrlNeedsExactlyOneLink) {
  for (std::vector<std::string> args : {std::vector<std::string>{"pemra", "--check-url"},
                                        {"pemra", "--check-url", "/a", "/b"},
                                        {"pemra", "/a", "--check-url"}}) {
    TestApp one(/*openLog=*/false);
    one.fake.tray->endAtOnce = true;
    runMain(one.app, args);
    std::string log = one.log();
    EXPECT_EQ(log.find("check-url"), std::string::npos) << log;
    EXPECT_NE(log.find("配置："), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace pemra
