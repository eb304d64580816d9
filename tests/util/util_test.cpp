#include <gtest/gtest.h>

#include "util/base64.h"
#include "util/format.h"
#include "util/json_text.h"
#include "util/time_text.h"
#include "util/utf.h"

namespace pemra {
namespace {

TEST(RuneCut, CountsCodePointsNotBytes) {
  struct Case {
    std::string in;
    std::size_t n;
    std::string want;
  } cases[] = {
      {"", 5, ""},
      {"abc", 3, "abc"},
      {"abcd", 3, "ab…"},
      {"审批流程测试", 6, "审批流程测试"},
      {"审批流程测试", 5, "审批流程…"},
      {"a😀b😀c", 4, "a😀b…"},
      {"xy", 1, "…"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runeCut(c.in, c.n), c.want) << c.in << " " << c.n;
    EXPECT_LE(codePointCount(runeCut(c.in, c.n)), c.n);
  }
}

TEST(Utf8, IllFormedBytesBecomeReplacementCharacters) {
  EXPECT_EQ(sanitizeUtf8("ok"), "ok");
  EXPECT_EQ(sanitizeUtf8("a\xff"
                         "b"),
            "a\uFFFDb");
  EXPECT_EQ(sanitizeUtf8("\xe5\xae"), "\uFFFD\uFFFD");            // cut multi-byte sequence
  EXPECT_EQ(sanitizeUtf8("\xed\xa0\x80"), "\uFFFD\uFFFD\uFFFD");  // encoded surrogate
  EXPECT_TRUE(isValidUtf8(sanitizeUtf8("\xc0\xaf\xf8")));
}

TEST(Utf8, RoundTripsThroughUtf16) {
  std::string s = "Pemra 审批 😀 \u00e9";
  EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(s)), s);
  EXPECT_EQ(utf8ToUtf16("😀").size(), 2u);
  EXPECT_EQ(utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\uFFFD");
}

TEST(Utf8, TrimRemovesWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trimSpace("  \t/portal/x \r\n"), "/portal/x");
  EXPECT_EQ(trimSpace("\u3000token\u00a0"), "token");
  EXPECT_EQ(trimSpace("   "), "");
  EXPECT_EQ(trimSpace("a b"), "a b");
}

TEST(Base64, EncodesAndDecodesStrictly) {
  struct Case {
    std::string plain, encoded;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"\xff\xfe", "//4="}};
  for (const auto& c : cases) {
    EXPECT_EQ(base64Encode(c.plain), c.encoded);
    EXPECT_EQ(base64Decode(c.encoded).value(), c.plain);
  }
  EXPECT_EQ(base64Decode("Zm9v\r\nZg==").value(), "foof");
  for (std::string bad : {"Zg", "Zg=", "Zm9v!", "Z===", "Zg==Zg==", "Zm=v"})
    EXPECT_FALSE(base64Decode(bad).has_value()) << bad;
}

TEST(Format, FillsThePlaceholdersOfTheProgramsTexts) {
  EXPECT_EQ(format("检查完成：%d 条待办（忽略 %d 条），新增 %d", 3, 1, 2),
            "检查完成：3 条待办（忽略 1 条），新增 2");
  EXPECT_EQ(format("配置：%s，令牌=%v", "C:\\a", true), "配置：C:\\a，令牌=true");
  EXPECT_EQ(format("%v/%v", false, std::int64_t{-7}), "false/-7");
  EXPECT_EQ(format("scale %.2f", 1.25), "scale 1.25");
  EXPECT_EQ(format("100%% %s"), "100% %s");  // a missing argument stays as written
}

TEST(JsonText, QuotesSafelyForHtml) {
  EXPECT_EQ(jsonQuote("<a href=\"x\">&</a>"),
            "\"\\u003ca href=\\\"x\\\"\\u003e\\u0026\\u003c/a\\u003e\"");
  EXPECT_EQ(jsonQuote("line\nnext\t\x01"), "\"line\\nnext\\t\\u0001\"");
  EXPECT_EQ(jsonQuote("bad\xff"), "\"bad\uFFFD\"");
}

TEST(JsonText, Int64TakesEveryIntegerInRangeAndNothingElse) {
  struct Case {
    const char* json;
    std::optional<std::int64_t> want;
  } cases[] = {
      {"0", 0},
      {"-7", -7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"18446744073709551615", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"\"5\"", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"[1]", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(jsonInt64(parseJsonLenient(c.json, 8)), c.want) << c.json;
}

TEST(TimeText, PadsToTwoAndFourDigits) {
  EXPECT_EQ(hourMinuteText(9, 5), "09:05");
  EXPECT_EQ(hourMinuteText(23, 59), "23:59");
  EXPECT_EQ(dateText(2026, 1, 2), "2026-01-02");
  EXPECT_EQ(dateText(2026, 11, 28), "2026-11-28");
}

TEST(JsonText, DeepNestingIsDroppedWithoutOverflowingTheStack) {
  std::string deep =
      "{\"keep\":1,\"deep\":" + std::string(200000, '[') + std::string(200000, ']') + "}";
  auto doc = parseJsonLenient(deep, 64);
  ASSERT_TRUE(doc.is_object());
  EXPECT_EQ(doc["keep"], 1);
  int depth = 0;
  for (const auto* v = &doc["deep"]; v->is_array() && !v->empty(); v = &(*v)[0]) ++depth;
  EXPECT_LT(depth, 64);
  EXPECT_TRUE(parseJsonLenient("{", 64).is_discarded());
}

}  // namespace
}  // namespace pemra
