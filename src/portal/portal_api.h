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

// The account's identity text ("name（userNo）" or the number alone).
std::expected<std::string, std::string> pingToken(PortalClient& client, const std::string& base,
                                                  const std::string& token);
// The lists ask with token; an empty one makes no request.
std::expected<std::vector<Item>, std::string> fetchPending(PortalClient& client,
                                                           const std::string& base,
                                                           const std::string& token);
std::expected<std::vector<Notice>, std::string> fetchNotices(PortalClient& client,
                                                             const std::string& base,
                                                             const std::string& token);
std::expected<std::vector<News>, std::string> fetchNews(PortalClient& client,
                                                        const std::string& base,
                                                        const std::string& token);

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
