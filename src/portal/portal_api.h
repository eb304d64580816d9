// The portal's token check and its three lists. Each call makes at most one
// request on the calling task and returns a list or the system's error text.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "app/app.h"
#include "portal/records.h"

namespace pemra {

// The account's identity text ("name（userNo）" or the number alone).
std::expected<std::string, std::string> pingToken(App& app, const std::string& token);
std::expected<std::vector<Item>, std::string> fetchPending(App& app);
std::expected<std::vector<Notice>, std::string> fetchNotices(App& app);
std::expected<std::vector<News>, std::string> fetchNews(App& app);

}  // namespace pemra
