#include "portal/portal_api.h"

namespace pemra {

std::expected<std::string, std::string> pingToken(App&, const std::string&) {
  return std::unexpected("连不上服务器：");
}
std::expected<std::vector<Item>, std::string> fetchPending(App&) {
  return std::unexpected("还没有填写令牌");
}
std::expected<std::vector<Notice>, std::string> fetchNotices(App&) {
  return std::unexpected("还没有填写令牌");
}
std::expected<std::vector<News>, std::string> fetchNews(App&) {
  return std::unexpected("还没有填写令牌");
}
std::expected<void, std::string> postNoticeRead(App&, std::int64_t) {
  return std::unexpected("还没有填写令牌");
}
std::expected<std::vector<Item>, std::string> decodeItems(std::string_view) {
  return std::unexpected("返回内容无法解析");
}
std::expected<std::vector<Notice>, std::string> decodeNotices(std::string_view) {
  return std::unexpected("返回内容无法解析");
}
std::expected<std::vector<News>, std::string> decodeNews(std::string_view) {
  return std::unexpected("返回内容无法解析");
}

}  // namespace pemra
