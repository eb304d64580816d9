#include <gtest/gtest.h>

#include "util/base64.h"
#include "util/format.h"
#include "util/json_text.h"
#include "util/time_text.h"
#include "util/utf.h"

namespace pemra {
namespace {

using namespace std::string_literals;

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

// Texts from outside as the views draw them: nothing that reorders, hides or
// breaks the line survives, and everything else stays.
TEST(DisplayText, DropsControlsAndBidiCharactersAndKeepsTheRest) {
  struct Case {
    const char* name;
    std::string in, line, lines;
  } cases[] = {
      {"plain text", "审批 · Leave 2026", "审批 · Leave 2026", "审批 · Leave 2026"},
      {"right-to-left override", "abc\u202Efdp.exe", "abcfdp.exe", "abcfdp.exe"},
      {"every embedding, override and isolate",
       "a\u202Ab\u202Bc\u202Cd\u202De\u202Ef\u2066g\u2067h\u2068i\u2069j", "abcdefghij",
       "abcdefghij"},
      {"direction marks", "x\u200Ey\u200Fz\u061Cw", "xyzw", "xyzw"},
      {"line breaks",
       "a\nb\r\nc\rd\u2028e\u2029f\xc2\x85"
       "g\vh\fi",
       "a b c d e f g h i", "a\nb\nc\nd\ne\nf\ng\nh\ni"},
      {"tab", "a\tb", "a b", "a b"},
      {"other C0 controls, DEL and C1 (NUL is left to the drawing, which skips the text)",
       "a\0b\x1b[31mc\x7f"
       "d\xc2\x80"
       "e\xc2\x9b"
       "f"s,
       "a\0b[31mcdef"s, "a\0b[31mcdef"s},
      {"ill-formed bytes", "a\xff\xc3", "a\uFFFD\uFFFD", "a\uFFFD\uFFFD"},
      {"look-alike characters are kept", "\u00A0\u200B\u3000·…", "\u00A0\u200B\u3000·…",
       "\u00A0\u200B\u3000·…"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(displayLine(c.in), c.line) << c.name;
    EXPECT_EQ(displayLines(c.in), c.lines) << c.name;
  }
}

TEST(EscapeControls, WritesLineBreaksAndControlsAsEscapes) {
  struct Case {
    const char* name;
    std::string in, want;
  } cases[] = {
      {"plain text stays", "服务返回 500 C:\\Users\\a", "服务返回 500 C:\\Users\\a"},
      {"line feed and carriage return", "x\r\n2026/11/28 09:00:00 令牌已保存",
       "x\\r\\n2026/11/28 09:00:00 令牌已保存"},
      {"tab", "a\tb", "a\\tb"},
      {"C0, DEL and C1", "\0\x1b\x7f\xc2\x85"s, "\\u0000\\u001b\\u007f\\u0085"},
      {"line and paragraph separators", "a\u2028b\u2029c", "a\\u2028b\\u2029c"},
      {"bidi controls", "a\u202Eb\u2066c\u200Fd", "a\\u202eb\\u2066c\\u200fd"},
      {"ill-formed bytes stay as they are", "a\xff\xc3", "a\xff\xc3"},
  };
  for (const auto& c : cases) EXPECT_EQ(escapeControls(c.in), c.want) << c.name;
}

TEST(CutAtCodePoint, NeverEndsInsideAUtf8Sequence) {
  struct Case {
    std::string in;
    std::size_t max;
    std::string want;
  } cases[] = {
      {"abcdefghij", 6, "abcdef"},
      {"abcd", 6, "abcd"},
      {"令牌令牌令牌", 6, "令牌"},
      {"abcde令牌", 6, "abcde"},
      {"ab😀cd", 6, "ab😀"},
      {"a😀", 4, "a"},
      {"令", 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cutAtCodePoint(c.in, c.max), c.want) << c.in << " " << c.max;
    EXPECT_TRUE(isValidUtf8(cutAtCodePoint(c.in, c.max))) << c.in;
  }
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

// Why and where a text is not a JSON object: the line, and the column in
// code points, of the first character that cannot stand where it is.
TEST(JsonText, MembersReportWhyAndWhereATextIsNotAnObject) {
  struct Case {
    const char* name;
    std::string text;
    JsonFault::Kind kind;
    std::size_t line, column;
  } cases[] = {
      {"empty", "", JsonFault::empty, 1, 1},
      {"white space only", " \n\t\r\n", JsonFault::empty, 1, 1},
      {"a byte-order mark only", "\xEF\xBB\xBF\n", JsonFault::empty, 1, 1},
      {"cut inside a value", "{\n  \"seen\": [\n    \"SP1\",\n    \"SP", JsonFault::truncated, 4,
       8},
      {"cut after a member", "{\"float_x\": 3", JsonFault::truncated, 1, 14},
      {"trailing comma in the object", "{\n  \"float_x\": 3,\n}", JsonFault::trailingComma, 2, 15},
      {"trailing comma in a list", "{\"seen\": [\"a\", ]}", JsonFault::trailingComma, 1, 14},
      {"a missing comma before a key", "{\"a\": 1\n \"b\": 2}", JsonFault::syntax, 2, 2},
      {"a missing comma before a word", "{\"a\": [1 true]}", JsonFault::syntax, 1, 10},
      {"columns count code points", "{\"审批\": 流程}", JsonFault::syntax, 1, 8},
      {"binary garbage", "\x01\x02\xff\xfe", JsonFault::syntax, 1, 1},
      {"text after the object", "{}\n}", JsonFault::syntax, 2, 1},
      {"a number too large", "{\"a\": \"1e999\",\n \"b\": [1.5, -1e400]}",
       JsonFault::numberTooLarge, 2, 13},
      {"a list", " [1, 2]", JsonFault::notObject, 1, 2},
      {"a string", "\"x\"", JsonFault::notObject, 1, 1},
      {"a number after a byte-order mark",
       "\xEF\xBB\xBF"
       "42",
       JsonFault::notObject, 1, 1},
  };
  for (const auto& c : cases) {
    auto m = parseJsonMembers(c.text, 64);
    ASSERT_FALSE(m.has_value()) << c.name;
    EXPECT_EQ(m.error().kind, c.kind) << c.name;
    EXPECT_EQ(m.error().line, c.line) << c.name;
    EXPECT_EQ(m.error().column, c.column) << c.name;
  }
  auto ok = parseJsonMembers("\xEF\xBB\xBF{\"a\": 1, \"a\": [2]}", 64);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->size(), 2u);
}

}  // namespace
}  // namespace pemra
