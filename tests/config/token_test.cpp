#include <gtest/gtest.h>

#include "config/token.h"
#include "platform/fake/fake_platform.h"
#include "platform/platform.h"
#include "support/env.h"
#include "support/temp_dir.h"
#include "support/test_log.h"
#include "util/base64.h"

namespace pemra {
namespace {

using test::TestLog;

TEST(Token, EmptyInEmptyOutWithoutASystemCall) {
  fake::FakeSealer sealer;
  EXPECT_EQ(sealToken(sealer, ""), "");
  EXPECT_EQ(openToken(sealer, ""), "");
  EXPECT_EQ(sealer.calls, 0);
}

TEST(Token, FailuresGiveEmptyTextAndOneLogLineEach) {
  TestLog log;
  fake::FakeSealer sealer;
  std::string sealed = sealToken(sealer, "tok");
  ASSERT_FALSE(sealed.empty());
  std::string unpadded = sealed;
  while (unpadded.back() == '=') unpadded.pop_back();
  struct Case {
    std::string name, sealed, account, logLine;
  } cases[] = {
      {"padding removed", unpadded, "alice", "令牌密文格式不对: "},
      {"outside the alphabet", "@" + sealed.substr(1), "alice", "令牌密文格式不对: "},
      {"another account", sealed, "bob", "令牌解密失败（换了 Windows 用户或机器？）: "},
  };
  ASSERT_NE(unpadded, sealed);
  for (const auto& c : cases) {
    sealer.account = c.account;
    EXPECT_EQ(openToken(sealer, c.sealed), "") << c.name;
    EXPECT_NE(log.text().find(c.logLine), std::string::npos) << c.name;
  }
  sealer.account = "alice";
  EXPECT_EQ(openToken(sealer, sealed.substr(0, 8) + "\r\n" + sealed.substr(8)), "tok");
}

// The native sealer of this platform: a round trip, and tampering detected.
TEST(NativeSealer, RoundTripAndTamper) {
  TestLog log;
  test::TempDir keys;
  // The Linux stand-in keeps its key under XDG_DATA_HOME; elsewhere it has no effect.
  test::setEnv("XDG_DATA_HOME", keys.path());
  auto os = platform::makeNativePlatform();
  std::string token = "pat_0123456789abcdef-令牌";
  std::string sealed = sealToken(*os->sealer, token);
  ASSERT_FALSE(sealed.empty());
  EXPECT_EQ(sealed.find(token), std::string::npos);
  EXPECT_EQ(openToken(*os->sealer, sealed), token);

  // The seal's closing bytes are its integrity check on every platform.
  std::string bytes = base64Decode(sealed).value();
  bytes.back() ^= 0x01;
  EXPECT_EQ(openToken(*os->sealer, base64Encode(bytes)), "");
  EXPECT_NE(log.text().find("令牌解密失败（换了 Windows 用户或机器？）: "), std::string::npos);
}

// A config.json copied to another account meets a different key (or none).
TEST(NativeSealer, AnotherAccountsKeyCannotOpenIt) {
  if (test::windowsBuild()) GTEST_SKIP() << "DPAPI binds to the Windows account itself";
  TestLog log;  // the failed openings write there
  test::TempDir mine, theirs;
  test::setEnv("XDG_DATA_HOME", mine.path());
  auto os = platform::makeNativePlatform();
  std::string sealed = sealToken(*os->sealer, "tok");
  test::setEnv("XDG_DATA_HOME", theirs.path());
  EXPECT_EQ(openToken(*os->sealer, sealed), "");  // no key there at all
  sealToken(*os->sealer, "their own");            // now they have a key, a different one
  EXPECT_EQ(openToken(*os->sealer, sealed), "");
  test::setEnv("XDG_DATA_HOME", mine.path());
  EXPECT_EQ(openToken(*os->sealer, sealed), "tok");
}

}  // namespace
}  // namespace pemra
