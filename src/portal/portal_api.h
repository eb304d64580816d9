// The portal's token check and its three lists. Each call makes at most one
// request on the calling task and returns a list or the system's error text.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "portal/records.h"

namespace pemra {

// The account's identity text ("name（userNo）" or the number alone).
std::expected<std::string, std::string> pingToken(App& app, const std::string& token);
std::expected<std::vector<Item>, std::string> fetchPending(App& app);
std::expected<std::vector<Notice>, std::string> fetchNotices(App& app);
std::expected<std::vector<News>, std::string> fetchNews(App& app);

// Tells the portal that a notice was read: POST {"ids":[id]} with the given
// token. The reply's status and body are not looked at; only a failed
// exchange is an error (the client's text).
std::expected<void, std::string> postNoticeRead(App& app, const std::string& token,
                                                std::int64_t id);

// Decoding of the replies, exposed for tests and for the settings server:
// keys match without regard to letter case, null leaves a field empty, a
// value of the wrong type fails the whole decoding.
std::expected<std::vector<Item>, std::string> decodeItems(std::string_view body);
std::expected<std::vector<Notice>, std::string> decodeNotices(std::string_view body);
std::expected<std::vector<News>, std::string> decodeNews(std::string_view body);

}  // namespace pemra
