// portalClient: the one HTTPS client of the process, shared by every portal
// request and by the installer download. It owns the rules that both back
// ends must share: one deadline over the whole exchange (redirects and body
// included), redirects followed up to a limit and never to plain http, with
// Authorization kept only for the first host and hosts below it, body caps, and
// the proxy chosen from the environment among the schemes the back end speaks.
// No address in its texts shows its user information (redactURL). Deadline,
// caps and limit are fields so that tests can shrink them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/https.h"
#include "platform/system.h"

namespace pemra {

using platform::HttpHeaders;

// The client's own error texts for a failed exchange.
inline constexpr std::string_view kErrTimeout = "请求超时";
inline constexpr std::string_view kErrConnect = "连接失败：";  // + the system's detail
inline constexpr std::string_view kErrTls = "证书校验失败：";  // + the system's detail
inline constexpr std::string_view kErrOther = "请求失败：";    // + the system's detail
inline constexpr std::string_view kErrTooManyRedirects = "重定向次数过多";
inline constexpr std::string_view kErrBadRedirect = "不支持的跳转地址：";  // + the address
inline constexpr std::string_view kErrBadURL = "地址无效：";               // + the address
inline constexpr std::string_view kErrBadProxy = "代理地址无效：";         // + the address
inline constexpr std::string_view kErrRedirectNotHTTPS =
    "跳转地址不是 https，已拒绝：";  // + the address
// The proxy's scheme, then its address; the schemes are those the back end offers.
inline constexpr std::string_view kErrProxyScheme = "不支持的代理协议 %s：%s";
inline constexpr std::string_view kErrNoClient = "没有可用的网络客户端";

// The proxy variables as read from the environment (upper case before lower).
struct ProxyEnv {
  std::string httpsProxy, httpProxy, noProxy;
};
ProxyEnv proxyEnvFrom(const platform::System& sys);

// The proxy address an http or https URL goes through, empty for a direct
// connection: HTTPS_PROXY for https, HTTP_PROXY for http, none for loopback
// hosts and for hosts that NO_PROXY names ("*", hosts, IP addresses and CIDR
// ranges, domains (a leading dot: below the domain only), each with an
// optional port).
std::string proxyFor(const ProxyEnv& env, std::string_view url);

struct PortalReply {
  int status = 0;
  std::string body;       // at most the cap
  std::string readError;  // why reading ended early, empty at the end or the cap
};

struct StreamedReply {
  int status = 0;
  std::uint64_t bytes = 0;  // handed to the sink
  std::string readError;    // a failure while reading the body (the deadline too)
};

class PortalClient {
 public:
  PortalClient(platform::Https* https, ProxyEnv env);

  std::chrono::milliseconds deadline{20000};
  std::size_t listCap = 1048576;   // the lists and the token check
  std::size_t versionCap = 65536;  // the version reply
  int maxRedirects = 10;
  ProxyEnv proxyEnv;

  // Fails only when no reply arrived; a failure while reading the body ends
  // the body there (what was read is kept, readError says why).
  std::expected<PortalReply, std::string> get(const std::string& url, const HttpHeaders& headers,
                                              std::size_t cap);
  std::expected<PortalReply, std::string> post(const std::string& url, const HttpHeaders& headers,
                                               std::string body, std::size_t cap);

  // A GET whose body streams to sink in pieces, within the same deadline.
  // onStatus sees the final status first and returns false when the body is
  // not wanted; sink returns false to stop. Neither stop is an error.
  std::expected<StreamedReply, std::string> download(
      const std::string& url, const HttpHeaders& headers,
      const std::function<bool(int status)>& onStatus,
      const std::function<bool(std::string_view piece)>& sink);

  // The certificate the last handshake with host (a name, any case) showed,
  // nothing when none was reported this run.
  std::optional<platform::PeerCertificate> certificateSeen(std::string_view host) const;

 private:
  struct Sent {
    int status = 0;
    std::string readError;
  };
  std::expected<Sent, std::string> send(std::string method, std::string url, HttpHeaders headers,
                                        std::string body, const std::function<bool(int)>& onStatus,
                                        const std::function<bool(std::string_view)>& sink);

  std::expected<PortalReply, std::string> collect(std::string method, const std::string& url,
                                                  const HttpHeaders& headers, std::string body,
                                                  std::size_t cap);

  platform::Https* https_;
  mutable std::mutex certMu_;
  std::map<std::string, platform::PeerCertificate> certs_;  // by lower-case host name
};

// The client's text for a failed exchange of the back end.
std::string exchangeErrorText(const platform::HttpsError& e);

}  // namespace pemra
