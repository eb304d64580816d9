// portalClient: the one HTTPS client of the process, shared by every portal
// request and by the installer download. It owns the rules that both back
// ends must share: one deadline over the whole exchange (redirects and body
// included), redirects followed up to a limit and never to plain http, with
// Authorization kept only for the first host and hosts below it, body caps, and
// the proxy chosen among the schemes the back end speaks: from the proxy
// variables when any is set, else from the user's system settings (a fixed
// proxy, a configuration script, automatic detection), else none. No address
// in its texts or its log lines shows its user information (redactURL).
// Deadline, caps and limit are fields so that tests can shrink them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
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
  // Any of them set: then they alone decide, the system's settings are not read.
  bool any() const { return !httpsProxy.empty() || !httpProxy.empty() || !noProxy.empty(); }
};
ProxyEnv proxyEnvFrom(const platform::System& sys);

// The proxy address an http or https URL goes through, empty for a direct
// connection: HTTPS_PROXY for https, HTTP_PROXY for http, none for loopback
// hosts and for hosts that NO_PROXY names ("*", hosts, IP addresses and CIDR
// ranges, domains (a leading dot: below the domain only), each with an
// optional port).
std::string proxyFor(const ProxyEnv& env, std::string_view url);

// Where a proxy choice came from. None: nothing names a proxy, or the
// address is the local machine's.
enum class ProxySource { Variables, SystemFixed, Script, Detection, None };
// Its name for the log and the diagnostics.
std::string_view proxySourceText(ProxySource source);

struct ProxyChoice {
  ProxySource source = ProxySource::None;
  // The proxy's address ("http://host:port", with the credentials a variable
  // gave), empty for a direct connection.
  std::string proxy;
  // Why a configuration script was not used (for the log), else empty.
  std::string note;
  // Decided with detection or a script in the settings, whatever they
  // answered: kept in the script cache, and dropped from it after a failure
  // (a network that had no script may have one now).
  bool scripted = false;
};

// The choice as it may be shown: no credentials in the address.
struct ProxyChoiceRecord {
  ProxySource source = ProxySource::None;
  std::string proxy;  // redacted; empty for a direct connection
  std::string host;   // the host the choice was made for
  bool operator==(const ProxyChoiceRecord&) const = default;
};

// The entry of a system proxy list for a URL scheme, as "http://host:port"
// (or with the scheme the entry names), empty when the list has none for it.
std::string systemProxyFor(std::string_view proxyList, std::string_view scheme);
// True when a system bypass list names the URL's host: entries with "*"
// wildcards, optionally "scheme://" before and ":port" after, "<local>" for
// names without a dot; separated by ";", "," or blanks; letter case ignored.
bool systemBypasses(std::string_view bypassList, std::string_view url);

// The answers of configuration scripts and detection, per scheme and host,
// for the run: a script can be slow to fetch and run. One answer is dropped
// after an exchange along it failed (and the next lookup for it fetches the
// script anew), all of them when the settings change. Safe to use from many
// threads.
class ProxyScriptCache {
 public:
  static std::string keyFor(std::string_view url);
  std::optional<ProxyChoice> find(const platform::SystemProxySettings& settings,
                                  const std::string& key);
  void put(const platform::SystemProxySettings& settings, const std::string& key,
           const ProxyChoice& choice);
  void forget(const std::string& key);
  // True once after forget(key): the next lookup for it wants a fresh script.
  bool takeStale(const std::string& key);

 private:
  std::mutex mu_;
  platform::SystemProxySettings settings_;
  std::map<std::string, ProxyChoice> answers_;
  std::set<std::string> stale_;
};

// The proxy for url: the variables when any is set; else the system's
// settings as the back end reads them: automatic detection, then the
// configuration script (the back end runs them, the cache keeps their
// answers), then the fixed proxy with its bypass list; else none. The local
// machine is always reached directly. A lookup ends by deadline.
ProxyChoice chooseProxy(const ProxyEnv& env, const platform::Https& https, std::string_view url,
                        ProxyScriptCache& cache, std::chrono::steady_clock::time_point deadline);

struct PortalReply {
  int status = 0;
  std::string body;       // at most the cap
  std::string readError;  // why reading ended early, empty at the end or the cap
  HttpHeaders headers;    // the final reply's, in arrival order
};

// A header's value (the first of that name, any letter case), empty when absent.
std::string headerValue(const HttpHeaders& headers, std::string_view name);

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

  // The proxy choice of the latest exchange, and the latest one for a host
  // (lower case; none before an exchange with it); safe from any thread.
  ProxyChoiceRecord proxyChoice() const;
  std::optional<ProxyChoiceRecord> proxyChoiceFor(const std::string& host) const;
  // The certificate the last handshake with host (a name, any case) showed,
  // nothing when none was reported this run.
  std::optional<platform::PeerCertificate> certificateSeen(std::string_view host) const;

 private:
  struct Sent {
    int status = 0;
    std::string readError;
    HttpHeaders headers;
  };
  std::expected<Sent, std::string> send(std::string method, std::string url, HttpHeaders headers,
                                        std::string body, const std::function<bool(int)>& onStatus,
                                        const std::function<bool(std::string_view)>& sink);

  std::expected<PortalReply, std::string> collect(std::string method, const std::string& url,
                                                  const HttpHeaders& headers, std::string body,
                                                  std::size_t cap);

  // Keeps the choice for proxyChoice() and logs it when it changed for its host.
  void noteChoice(const std::string& host, const ProxyChoice& choice);
  bool needsAutoLogon(const std::string& proxy) const;
  void rememberAutoLogon(const std::string& proxy);

  platform::Https* https_;
  ProxyScriptCache scriptCache_;
  mutable std::mutex choiceMu_;
  ProxyChoiceRecord lastChoice_;
  std::map<std::string, ProxyChoiceRecord> shownFor_;  // the choice last logged, per host
  std::set<std::string> autoLogonProxies_;  // system proxies that asked for authentication
  mutable std::mutex certMu_;
  std::map<std::string, platform::PeerCertificate> certs_;  // by lower-case host name
};

// The client's text for a failed exchange of the back end.
std::string exchangeErrorText(const platform::HttpsError& e);

}  // namespace pemra
