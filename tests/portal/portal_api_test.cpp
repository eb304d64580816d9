// The token check and the three lists against the portal simulator over
// real HTTPS: the failure tables, the headers, the size cap and the deadline.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "portal/portal_api.h"
#include "portal/portal_fixture.h"

namespace pemra {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

struct ListEndpoint {
  std::string path;
  std::function<std::expected<std::size_t, std::string>(PortalClient&, const std::string& base,
                                                        const std::string& token)>
      fetch;
};

std::vector<ListEndpoint> listEndpoints() {
  auto count = [](auto f) {
    return [f](PortalClient& client, const std::string& base,
               const std::string& token) -> std::expected<std::size_t, std::string> {
      auto r = f(client, base, token, nullptr);
      if (!r) return std::unexpected(r.error());
      return r->size();
    };
  };
  return {{"/portal/api/app/pending_all", count(fetchPending)},
          {"/portal/api/app/notices/unread", count(fetchNotices)},
          {"/portal/api/app/news", count(fetchNews)}};
}

class PortalApi : public test::PortalTest {};

TEST_F(PortalApi, ListFailureTable) {
  struct Row {
    std::string what;
    json reply;
    std::string error;  // empty with ok: the list has `items` entries
    bool ok = false;
    std::size_t items = 0;
  } rows[] = {
      {"401 wins over the body",
       {{"status", 401}, {"json", {{"ok", true}, {"items", json::array()}}}},
       "令牌无效或已撤销，请重新设置"},
      {"not JSON", {{"body", "<html>busy</html>"}}, "返回内容无法解析"},
      {"ok false with error", {{"json", {{"ok", false}, {"error", "服务维护中"}}}}, "服务维护中"},
      {"ok false without error", {{"json", {{"ok", false}}}}, ""},
      {"ok missing", {{"json", json::object()}}, ""},
      {"status 500", {{"status", 500}, {"json", {{"ok", true}}}}, "服务返回 500"},
      {"status 404", {{"status", 404}, {"body", "gone"}}, "服务返回 404"},
      {"items missing", {{"json", {{"ok", true}}}}, "", true, 0},
      {"items null", {{"json", {{"ok", true}, {"items", nullptr}}}}, "", true, 0},
      {"capital OK",
       {{"json", {{"OK", true}, {"Items", json::array({json::object()})}}}},
       "",
       true,
       1},
      {"items not a list", {{"json", {{"ok", true}, {"items", "none"}}}}, "返回内容无法解析"},
  };
  for (const auto& ep : listEndpoints()) {
    for (const auto& row : rows) {
      route("GET " + ep.path, row.reply);
      auto r = ep.fetch(client, base, token);
      if (row.ok) {
        ASSERT_TRUE(r) << ep.path << " " << row.what << ": " << r.error();
        EXPECT_EQ(*r, row.items) << ep.path << " " << row.what;
      } else {
        ASSERT_FALSE(r) << ep.path << " " << row.what;
        EXPECT_EQ(r.error(), row.error) << ep.path << " " << row.what;
      }
    }
  }
}

TEST_F(PortalApi, NoTokenMeansNoRequest) {
  token.clear();
  for (const auto& ep : listEndpoints()) {
    auto r = ep.fetch(client, base, token);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "还没有填写令牌");
  }
  EXPECT_TRUE(sim.requests().empty());
}

TEST_F(PortalApi, AFailedExchangeGivesTheClientsTextUnchanged) {
  for (const auto& ep : listEndpoints()) {
    client.deadline = 700ms;
    route("GET " + ep.path, {{"delay_ms", 3000}, {"json", {{"ok", true}}}});
    auto r = ep.fetch(client, base, token);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "请求超时") << ep.path;
    // A dropped connection needs no short deadline; a loaded machine may take
    // longer than 700 ms for the handshake alone.
    client.deadline = 20s;
    route("GET " + ep.path, {{"close", true}});
    r = ep.fetch(client, base, token);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with(kErrConnect)) << ep.path << ": " << r.error();
  }
}

TEST_F(PortalApi, ListsSendTheTokenAndAcceptJson) {
  token = "tok with-blank";
  for (const auto& ep : listEndpoints()) ASSERT_TRUE(ep.fetch(client, base, token)) << ep.path;
  auto reqs = sim.requests();
  ASSERT_EQ(reqs.size(), 3u);
  for (std::size_t i = 0; i < reqs.size(); ++i) {
    EXPECT_EQ(reqs[i]["method"], "GET");
    EXPECT_EQ(reqs[i]["path"], listEndpoints()[i].path);
    EXPECT_EQ(headerOf(reqs[i], "Authorization"), "Bearer tok with-blank");
    EXPECT_EQ(headerOf(reqs[i], "Accept"), "application/json");
    EXPECT_EQ(headerOf(reqs[i], "Cookie"), "<none>");
  }
}

TEST_F(PortalApi, SampleListsDecode) {
  auto items = fetchPending(client, base, token);
  ASSERT_TRUE(items) << items.error();
  EXPECT_EQ(items->size(), 12u);
  auto notices = fetchNotices(client, base, token);
  ASSERT_TRUE(notices) << notices.error();
  ASSERT_EQ(notices->size(), 3u);
  EXPECT_EQ((*notices)[0].ID, 101);
  auto news = fetchNews(client, base, token);
  ASSERT_TRUE(news) << news.error();
  EXPECT_EQ(news->size(), 4u);
}

TEST_F(PortalApi, CallsFromManyTasksShareTheClient) {
  std::vector<std::thread> tasks;
  std::atomic<int> ok{0};
  for (int i = 0; i < 4; ++i)
    tasks.emplace_back([&] {
      for (int j = 0; j < 5; ++j) {
        if (fetchPending(client, base, token) && fetchNotices(client, base, token) &&
            pingToken(client, base, "tok-1"))
          ++ok;
      }
    });
  for (auto& th : tasks) th.join();
  EXPECT_EQ(ok, 20);
  EXPECT_EQ(sim.requests().size(), 60u);
}

TEST_F(PortalApi, ANoticeIdSentAsTextFailsTheWholeList) {
  route("GET /portal/api/app/notices/unread",
        {{"json",
          {{"ok", true}, {"items", json::array({{{"id", 1}, {"title", "a"}}, {{"id", "2"}}})}}}});
  auto r = fetchNotices(client, base, token);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "返回内容无法解析");
}

// A body of exactly n bytes that is a valid list envelope.
std::string envelopeOfSize(std::size_t n) {
  std::string head = "{\"ok\":true,\"items\":[{\"title\":\"", tail = "\"}]}";
  return head + std::string(n - head.size() - tail.size(), 'x') + tail;
}

TEST_F(PortalApi, RepliesAreCutAtOneMebibyte) {
  route("GET /portal/api/app/news", {{"body", envelopeOfSize(1048576)}});
  auto r = fetchNews(client, base, token);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)[0].Title.size(), 1048576u - 34u);

  route("GET /portal/api/app/news", {{"body", envelopeOfSize(1048577)}});
  r = fetchNews(client, base, token);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "返回内容无法解析");

  route("GET /portal/api/app/news", {{"repeat_body", {{"text", "x"}, {"bytes", 3 * 1048576}}}});
  auto raw = client.get(base + "/portal/api/app/news", {}, client.listCap);
  ASSERT_TRUE(raw) << raw.error();
  EXPECT_EQ(raw->body.size(), 1048576u);
  EXPECT_EQ(raw->readError, "");
}

TEST_F(PortalApi, TheDeadlineFiresOnATrickledBody) {
  client.deadline = 1500ms;
  json body = {{"ok", true}, {"items", json::array({{{"title", std::string(300, 'n')}}})}};
  route("GET /portal/api/app/news",
        {{"json", body}, {"trickle", {{"chunk", 2}, {"every_ms", 100}}}});
  auto start = std::chrono::steady_clock::now();
  auto raw = client.get(base + "/portal/api/app/news", {}, client.listCap);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(raw) << raw.error();  // the reply had arrived; its body ran out of time
  EXPECT_EQ(raw->status, 200);
  EXPECT_EQ(raw->readError, "请求超时");
  EXPECT_LT(raw->body.size(), body.dump().size());
  EXPECT_LT(took, 10s);  // the whole body would take 16 s

  auto r = fetchNews(client, base, token);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "返回内容无法解析");
}

TEST_F(PortalApi, PingTable) {
  struct Row {
    std::string what;
    json reply;
    bool ok;
    std::string text;
  } rows[] = {
      {"name and number",
       {{"json", {{"ok", true}, {"name", "王晓明"}, {"userNo", "2019"}}}},
       true,
       "王晓明（2019）"},
      {"number alone", {{"json", {{"ok", true}, {"userNo", "2019"}}}}, true, "2019"},
      {"both empty", {{"json", {{"ok", true}, {"name", ""}, {"userNo", ""}}}}, true, ""},
      {"a wrong type keeps the rest",
       {{"json", {{"ok", true}, {"name", 5}, {"userNo", "2019"}}}},
       true,
       "2019"},
      {"capital keys",
       {{"json", {{"Ok", true}, {"NAME", "李"}, {"USERNO", "7"}}}},
       true,
       "李（7）"},
      {"ok false", {{"json", {{"ok", false}, {"error", "令牌已过期"}}}}, false, "令牌已过期"},
      {"not JSON", {{"body", "<html></html>"}}, false, ""},
      {"a byte-order mark before the JSON",
       {{"body", "\xEF\xBB\xBF{\"ok\":true,\"name\":\"王晓明\",\"userNo\":\"2019\"}"}},
       false,
       ""},
      {"401",
       {{"status", 401}, {"json", {{"ok", true}, {"name", "x"}}}},
       false,
       "这串令牌无效或已被撤销"},
      {"500", {{"status", 500}}, false, "服务器返回 500"},
  };
  for (const auto& row : rows) {
    route("GET /portal/api/app/ping", row.reply);
    auto r = pingToken(client, base, "typed-token");
    if (row.ok) {
      ASSERT_TRUE(r) << row.what << ": " << r.error();
      EXPECT_EQ(*r, row.text) << row.what;
    } else {
      ASSERT_FALSE(r) << row.what;
      EXPECT_EQ(r.error(), row.text) << row.what;
    }
  }
  auto reqs = requestsTo("/portal/api/app/ping");
  ASSERT_FALSE(reqs.empty());
  EXPECT_EQ(headerOf(reqs[0], "Authorization"), "Bearer typed-token");
  EXPECT_EQ(headerOf(reqs[0], "Accept"), "<none>");
}

TEST_F(PortalApi, PingFailedExchange) {
  client.deadline = 700ms;
  route("GET /portal/api/app/ping", {{"delay_ms", 3000}});
  auto r = pingToken(client, base, "t");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "连不上服务器：请求超时");
  // As for the lists: a loaded machine may take longer than 700 ms for the handshake alone.
  client.deadline = 20s;
  route("GET /portal/api/app/ping", {{"close", true}});
  r = pingToken(client, base, "t");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with(std::string("连不上服务器：") + std::string(kErrConnect)))
      << r.error();
}

TEST_F(PortalApi, MarkReadPostsTheIdWithItsHeaders) {
  ASSERT_TRUE(postNoticeRead(client, base, token, 102));
  auto reqs = requestsTo("/portal/api/app/notices/read");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["method"], "POST");
  EXPECT_EQ(reqs[0]["body"], "{\"ids\":[102]}");
  EXPECT_EQ(headerOf(reqs[0], "Authorization"), "Bearer tok-1");
  EXPECT_EQ(headerOf(reqs[0], "Content-Type"), "application/json");
  // The sample portal now leaves the notice out.
  auto notices = fetchNotices(client, base, token);
  ASSERT_TRUE(notices);
  EXPECT_EQ(notices->size(), 2u);
}

TEST_F(PortalApi, MarkReadIgnoresTheStatus) {
  route("POST /portal/api/app/notices/read", {{"status", 500}, {"body", "broken"}});
  EXPECT_TRUE(postNoticeRead(client, base, token, 5));
}

}  // namespace
}  // namespace pemra
