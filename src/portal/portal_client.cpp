#include "portal/portal_client.h"

namespace pemra {

ProxyEnv proxyEnvFrom(const platform::System&) { return {}; }
std::string proxyFor(const ProxyEnv&, std::string_view) { return ""; }

PortalClient::PortalClient(platform::Https* https, ProxyEnv env)
    : proxyEnv(std::move(env)), https_(https) {}

std::expected<PortalReply, std::string> PortalClient::get(const std::string&, const HttpHeaders&,
                                                          std::size_t) {
  return std::unexpected(std::string(kErrNoClient));
}
std::expected<PortalReply, std::string> PortalClient::post(const std::string&, const HttpHeaders&,
                                                           std::string, std::size_t) {
  return std::unexpected(std::string(kErrNoClient));
}
std::expected<StreamedReply, std::string> PortalClient::download(
    const std::string&, const HttpHeaders&, const std::function<bool(int)>&,
    const std::function<bool(std::string_view)>&) {
  return std::unexpected(std::string(kErrNoClient));
}

std::string exchangeErrorText(const platform::HttpsError& e) { return e.detail; }

}  // namespace pemra
