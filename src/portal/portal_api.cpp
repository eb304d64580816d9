#include "portal/portal_api.h"

#include "portal/json_read.h"
#include "util/format.h"

namespace pemra {
namespace {

using jsonread::Json;
using jsonread::Reader;

constexpr const char* kPingPath = "/portal/api/app/ping";
constexpr const char* kPendingPath = "/portal/api/app/pending_all";
constexpr const char* kNoticesPath = "/portal/api/app/notices/unread";
constexpr const char* kNewsPath = "/portal/api/app/news";
constexpr const char* kNoticesReadPath = "/portal/api/app/notices/read";

void readItem(Reader& r, const Json& v, Item& it) {
  r.object(v, [&](const std::string& k, const Json& f) {
    if (k == "sn")
      r.text(f, it.SN);
    else if (k == "taskid") {
      if (!f.is_null()) it.TaskID = f;  // any value; kept, never read
    } else if (k == "source")
      r.text(f, it.Source);
    else if (k == "sourcename")
      r.text(f, it.SourceName);
    else if (k == "subtitle")
      r.text(f, it.Subtitle);
    else if (k == "title")
      r.text(f, it.Title);
    else if (k == "flowname")
      r.text(f, it.FlowName);
    else if (k == "nodename")
      r.text(f, it.NodeName);
    else if (k == "applicant")
      r.text(f, it.Applicant);
    else if (k == "deptname")
      r.text(f, it.DeptName);
    else if (k == "createdat")
      r.text(f, it.CreatedAt);
    else if (k == "url")
      r.text(f, it.URL);
  });
}

// The fields that notices and news share.
template <typename Record>
void readPublished(Reader& r, const std::string& k, const Json& f, Record& n) {
  if (k == "title")
    r.text(f, n.Title);
  else if (k == "deptname")
    r.text(f, n.DeptName);
  else if (k == "publishedat")
    r.text(f, n.PublishedAt);
  else if (k == "url")
    r.text(f, n.URL);
}

void readNotice(Reader& r, const Json& v, Notice& n) {
  r.object(v, [&](const std::string& k, const Json& f) {
    if (k == "id")
      r.int64(f, n.ID);
    else
      readPublished(r, k, f, n);
  });
}

void readNews(Reader& r, const Json& v, News& n) {
  r.object(v, [&](const std::string& k, const Json& f) { readPublished(r, k, f, n); });
}

// The envelope {"ok", "items", "error"} of the three lists.
template <typename T, typename ReadOne>
std::expected<std::vector<T>, std::string> decodeList(std::string_view body, ReadOne readOne) {
  Json doc = jsonread::parse(body);
  if (doc.is_discarded()) return std::unexpected("返回内容无法解析");
  Reader r;
  bool ok = false;
  std::string error;
  std::vector<T> items;
  r.object(doc, [&](const std::string& k, const Json& f) {
    if (k == "ok") {
      r.flag(f, ok);
    } else if (k == "error") {
      r.text(f, error);
    } else if (k == "items") {
      items.clear();
      r.array(f, [&](const Json& e) { readOne(r, e, items.emplace_back()); });
    }
  });
  if (r.failed) return std::unexpected("返回内容无法解析");
  if (!ok) return std::unexpected(error);
  return items;
}

template <typename T, typename Decode>
std::expected<std::vector<T>, std::string> fetchList(PortalClient& client, const std::string& base,
                                                     const std::string& token, const char* path,
                                                     Decode decode, ReplyNote* note) {
  if (note) *note = ReplyNote{};
  if (token.empty()) return std::unexpected("还没有填写令牌");
  auto reply = client.get(base + path,
                          {{"Authorization", "Bearer " + token}, {"Accept", "application/json"}},
                          client.listCap);
  fillReplyNote(note, reply ? &*reply : nullptr);
  if (!reply) return std::unexpected(reply.error());
  if (reply->status == 401) return std::unexpected("令牌无效或已撤销，请重新设置");
  if (reply->status == 200) return decode(reply->body);
  return std::unexpected(format("服务返回 %d", reply->status));
}

}  // namespace

void fillReplyNote(ReplyNote* note, const PortalReply* reply) {
  if (!note) return;
  *note = ReplyNote{};
  note->sent = true;
  if (!reply) return;
  note->answered = true;
  note->status = reply->status;
  note->retryAfter = headerValue(reply->headers, "Retry-After");
}

std::expected<std::vector<Item>, std::string> decodeItems(std::string_view body) {
  return decodeList<Item>(body, readItem);
}
std::expected<std::vector<Notice>, std::string> decodeNotices(std::string_view body) {
  return decodeList<Notice>(body, readNotice);
}
std::expected<std::vector<News>, std::string> decodeNews(std::string_view body) {
  return decodeList<News>(body, readNews);
}

std::expected<std::vector<Item>, std::string> fetchPending(PortalClient& client,
                                                           const std::string& base,
                                                           const std::string& token,
                                                           ReplyNote* note) {
  return fetchList<Item>(client, base, token, kPendingPath, decodeItems, note);
}
std::expected<std::vector<Notice>, std::string> fetchNotices(PortalClient& client,
                                                             const std::string& base,
                                                             const std::string& token,
                                                             ReplyNote* note) {
  return fetchList<Notice>(client, base, token, kNoticesPath, decodeNotices, note);
}
std::expected<std::vector<News>, std::string> fetchNews(PortalClient& client,
                                                        const std::string& base,
                                                        const std::string& token, ReplyNote* note) {
  return fetchList<News>(client, base, token, kNewsPath, decodeNews, note);
}

std::expected<std::string, std::string> pingToken(PortalClient& client, const std::string& base,
                                                  const std::string& token, ReplyNote* note) {
  auto reply = client.get(base + kPingPath, {{"Authorization", "Bearer " + token}}, client.listCap);
  fillReplyNote(note, reply ? &*reply : nullptr);
  if (!reply) return std::unexpected(format("连不上服务器：%v", reply.error()));
  if (reply->status == 401) return std::unexpected("这串令牌无效或已被撤销");
  if (reply->status != 200) return std::unexpected(format("服务器返回 %d", reply->status));
  // A reply that does not decode is not reported: what could be read counts.
  Reader r;
  bool ok = false;
  std::string name, userNo, error;
  Json doc = jsonread::parse(reply->body);
  if (!doc.is_discarded()) {
    r.object(doc, [&](const std::string& k, const Json& f) {
      if (k == "ok")
        r.flag(f, ok);
      else if (k == "name")
        r.text(f, name);
      else if (k == "userno")
        r.text(f, userNo);
      else if (k == "error")
        r.text(f, error);
    });
  }
  if (!ok) return std::unexpected(error);
  if (name.empty()) return userNo;
  return name + "（" + userNo + "）";
}

std::expected<void, std::string> postNoticeRead(PortalClient& client, const std::string& base,
                                                const std::string& token, std::int64_t id) {
  // The reply's body is not wanted and its status is not examined.
  auto reply =
      client.post(base + kNoticesReadPath,
                  {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}},
                  format("{\"ids\":[%d]}", id), 0);
  if (!reply) return std::unexpected(reply.error());
  return {};
}

}  // namespace pemra
