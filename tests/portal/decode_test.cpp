// The reading rules of the portal's replies, on bodies alone.
#include <gtest/gtest.h>

#include "portal/portal_api.h"

namespace pemra {
namespace {

TEST(Decode, ItemFieldsMatchWithoutLetterCaseAndKeepTaskIdAsIs) {
  auto r = decodeItems(R"({"ok":true,"items":[{"SN":"SP1","TASKID":{"a":[1,2]},"Source":"oa",
    "sourcename":"协同","subTitle":"s","title":"t","flowName":"f","NodeName":"n","applicant":"p",
    "DeptName":"d","createdAt":"2026-11-27 22:35","Url":"/x","unknown":[1]}]})");
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 1u);
  const Item& it = (*r)[0];
  EXPECT_EQ(it.SN, "SP1");
  EXPECT_EQ(it.TaskID, nlohmann::ordered_json::parse(R"({"a":[1,2]})"));
  EXPECT_EQ(it.Source, "oa");
  EXPECT_EQ(it.SourceName, "协同");
  EXPECT_EQ(it.Subtitle, "s");
  EXPECT_EQ(it.Title, "t");
  EXPECT_EQ(it.FlowName, "f");
  EXPECT_EQ(it.NodeName, "n");
  EXPECT_EQ(it.Applicant, "p");
  EXPECT_EQ(it.DeptName, "d");
  EXPECT_EQ(it.CreatedAt, "2026-11-27 22:35");
  EXPECT_EQ(it.URL, "/x");
}

TEST(Decode, TaskIdTakesAnyValue) {
  for (std::string v : {"7", "\"T-7\"", "[1]", "true", "1.5"}) {
    auto r = decodeItems(R"({"ok":true,"items":[{"sn":"a","taskId":)" + v + "}]}");
    ASSERT_TRUE(r) << v;
    EXPECT_EQ((*r)[0].TaskID.dump(), v);
  }
}

TEST(Decode, NullLeavesFieldsEmptyAndALaterKeyWins) {
  auto r =
      decodeNotices(R"({"ok":true,"items":[{"id":null,"title":null,"url":"/a","URL":"/b"},null]})");
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0], (Notice{0, "", "", "", "/b"}));
  EXPECT_EQ((*r)[1], Notice{});
}

TEST(Decode, AWrongTypeFailsTheWholeList) {
  const char* bodies[] = {
      R"({"ok":true,"items":[{"id":"1"}]})",
      R"({"ok":true,"items":[{"id":1.5}]})",
      R"({"ok":true,"items":[{"id":9223372036854775808}]})",
      R"({"ok":true,"items":[{"title":1}]})",
      R"({"ok":"true","items":[]})",
      R"({"ok":true,"items":{}})",
      R"({"ok":true,"items":[1]})",
      R"({"ok":true,"error":5})",
      R"([{"ok":true}])",
      R"("ok")",
      R"({"ok":true)",
      "",
  };
  for (const char* b : bodies) {
    auto r = decodeNotices(b);
    ASSERT_FALSE(r) << b;
    EXPECT_EQ(r.error(), "返回内容无法解析") << b;
  }
}

// A networked JSON text must not begin with a byte-order mark: such a body
// is not valid JSON, for every list, while the same body without it decodes.
TEST(Decode, ABodyThatBeginsWithAByteOrderMarkIsNotJson) {
  const std::string body = R"({"ok":true,"items":[{"title":"校园"}]})";
  EXPECT_EQ(decodeItems("\xEF\xBB\xBF" + body).error(), "返回内容无法解析");
  EXPECT_EQ(decodeNotices("\xEF\xBB\xBF" + body).error(), "返回内容无法解析");
  EXPECT_EQ(decodeNews("\xEF\xBB\xBF" + body).error(), "返回内容无法解析");
  ASSERT_TRUE(decodeItems(body));
  EXPECT_EQ(decodeItems(body)->at(0).Title, "校园");
}

TEST(Decode, NoticeIdsAreSigned64Bit) {
  auto r = decodeNotices(
      R"({"ok":true,"items":[{"id":9223372036854775807},{"id":-9223372036854775808}]})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)[0].ID, INT64_MAX);
  EXPECT_EQ((*r)[1].ID, INT64_MIN);
}

TEST(Decode, NewsAndTheEnvelope) {
  auto r = decodeNews(R"({"ok":true,"items":[{"title":"校园","deptName":"宣传部",
    "publishedAt":"2026-11-27","url":"https://news.example.edu/1"}]})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)[0], (News{"校园", "宣传部", "2026-11-27", "https://news.example.edu/1"}));
  EXPECT_EQ(decodeNews("null").error(), "");  // decodes nothing: ok stays false
  EXPECT_EQ(decodeNews(R"({"ok":false,"error":"忙"})").error(), "忙");
}

}  // namespace
}  // namespace pemra
