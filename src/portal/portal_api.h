// The portal's token check and its three lists. Each call makes at most one
// request through client to the portal at base, on the calling task, and
// returns a list or the system's error text.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "portal/portal_client.h"
#include "portal/records.h"

namespace pemra {

// What a request's reply said beside the call's result, for the engine's
// holds and token state; filled when the caller passes one.
struct ReplyNote {
  bool sent = false;      // a request went out (not so without a token)
  bool answered = false;  // a reply arrived; status and retryAfter are its
  int status = 0;
  std::string retryAfter;  // the Retry-After header as sent, empty without one
};

// Fills note from a client's answer (nothing arrived when reply failed).
struct PortalReply;
void fillReplyNote(ReplyNote* note, const PortalReply* reply);

// The account's identity text ("name（userNo）" or the number alone).
std::expected<std::string, std::string> pingToken(PortalClient& client, const std::string& base,
                                                  const std::string& token,
                                                  ReplyNote* note = nullptr);
// The lists ask with token; an empty one makes no request.
std::expected<std::vector<Item>, std::string> fetchPending(PortalClient& client,
                                                           const std::string& base,
                                                           const std::string& token,
                                                           ReplyNote* note = nullptr);
std::expected<std::vector<Notice>, std::string> fetchNotices(PortalClient& client,
                                                             const std::string& base,
                                                             const std::string& token,
                                                             ReplyNote* note = nullptr);
std::expected<std::vector<News>, std::string> fetchNews(PortalClient& client,
                                                        const std::string& base,
                                                        const std::string& token,
                                                        ReplyNote* note = nullptr);

// Tells the portal that a notice was read: POST {"ids":[id]} with token. The
// reply's status and body are not looked at; only a failed exchange is an
// error (the client's text).
std::expected<void, std::string> postNoticeRead(PortalClient& client, const std::string& base,
                                                const std::string& token, std::int64_t id);

// Decoding of the replies, exposed for tests and for the settings server:
// keys match without regard to letter case, null leaves a field empty, a
// value of the wrong type fails the whole decoding.
std::expected<std::vector<Item>, std::string> decodeItems(std::string_view body);
std::expected<std::vector<Notice>, std::string> decodeNotices(std::string_view body);
std::expected<std::vector<News>, std::string> decodeNews(std::string_view body);

}  // namespace pemra
