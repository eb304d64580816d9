// One HTTP(S) exchange: one request, one reply, no redirects followed. The
// core's PortalClient builds everything else on top (deadline over the whole
// exchange, redirects and their Authorization rule, body caps, the proxy
// choice), so that both back ends behave alike. Certificates are always
// verified against the system's store. The system's own proxy settings are
// only read here and handed to the core as plain data; the core decides.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemra::platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpsRequest {
  std::string method = "GET";
  std::string url;      // absolute http:// or https:// address
  HttpHeaders headers;  // sent as given; the back end adds none of its own beyond Host/length
  std::string body;
  // "scheme://host:port" of the proxy to go through, or empty for a direct
  // connection; the scheme is one of proxySchemes(). The back end never reads
  // proxy settings of its own.
  std::string proxy;
  std::string proxyUser, proxyPassword;
  // Answer the proxy's demand for authentication (407) with the user's own
  // sign-in (Negotiate or NTLM), for the proxy only: the server never gets it.
  bool proxyAutoLogon = false;
  // The exchange, body included, ends by this time.
  std::chrono::steady_clock::time_point deadline;
  // Connecting (TCP and the TLS handshake) ends within this, or by the deadline.
  std::chrono::milliseconds connectLimit{10000};
};

// The server's certificate as the TLS handshake presented it. An issuer that
// is not the usual public authority is how a box that opens TLS on the way
// (as campus and company networks do) shows itself.
struct PeerCertificate {
  std::string subject;  // the names as the system writes them on one line
  std::string issuer;
  std::chrono::system_clock::time_point notAfter;

  bool operator==(const PeerCertificate&) const = default;
};

struct HttpsHead {
  int status = 0;
  HttpHeaders headers;  // in arrival order, names as the server wrote them
  // https only, and only where the back end could read it: a connection
  // taken again from the pool may report none.
  std::optional<PeerCertificate> certificate;
};

enum class HttpsFailure {
  Timeout,  // the deadline or the connect limit ran out
  Connect,  // name lookup, refused or broken connection, proxy unreachable
  Tls,      // handshake failed or the certificate was not accepted
  Other,
};

struct HttpsError {
  HttpsFailure kind = HttpsFailure::Other;
  std::string detail;  // the system's own description, for the log
};

struct HttpsHandlers {
  // Called once with the final reply's status and headers (never for 1xx).
  // Returning false ends the exchange without reading the body.
  std::function<bool(const HttpsHead&)> onHead;
  // Called with each piece of the body. Returning false stops reading; that
  // is not a failure.
  std::function<bool(std::string_view)> onData;
};

// The user's own proxy settings as the system keeps them, unread. All empty:
// the system has none (Linux, where the proxy variables are the rule).
struct SystemProxySettings {
  bool autoDetect = false;  // look for a configuration script on the network
  std::string scriptURL;    // an automatic configuration script
  // A fixed proxy: "host:port" for every scheme, or "scheme=host:port"
  // entries, separated by ";" or blanks.
  std::string proxy;
  // The hosts the fixed proxy is not used for: "*" wildcards, "<local>" for
  // names without a dot, separated by ";" or blanks.
  std::string bypass;
  bool operator==(const SystemProxySettings&) const = default;
};

// What a configuration script said for one address: a proxy list in the form
// of SystemProxySettings::proxy, empty for a direct connection.
struct ScriptProxy {
  std::string proxy;
  std::string bypass;
};

class Https {
 public:
  virtual ~Https() = default;
  // Makes one exchange. An error after onHead was called is a failure while
  // reading the body; the caller tells the two apart. Safe to call from many
  // threads at once; connections are reused where the back end can.
  virtual std::expected<void, HttpsError> exchange(const HttpsRequest& request,
                                                   const HttpsHandlers& handlers) = 0;
  // The proxy schemes this back end speaks, in lower case: "http", and where
  // offered "https" (TLS to the proxy too), "socks5" (names resolved here) and
  // "socks5h" (names resolved by the proxy). The core refuses any other.
  virtual std::vector<std::string> proxySchemes() const = 0;
  // The user's proxy settings as they are now (they may change while the
  // program runs). The default: none.
  virtual SystemProxySettings systemProxy() const { return {}; }
  // Runs the configuration script at scriptURL, or with scriptURL empty the one
  // that automatic detection finds, for url. With fresh, a copy of the script
  // that the system keeps is not used: it is fetched (or found) anew. Fails
  // when there is none or it cannot be fetched or run; gives up by deadline.
  // The default: there is none.
  virtual std::expected<ScriptProxy, HttpsError> proxyForUrl(
      const std::string& url, const std::string& scriptURL, bool fresh,
      std::chrono::steady_clock::time_point deadline) const {
    (void)url, (void)scriptURL, (void)fresh, (void)deadline;
    return std::unexpected(HttpsError{HttpsFailure::Other, "no configuration script"});
  }
};

// The build's own system implementation (the test back end uses it too, since
// tests talk real HTTPS to the portal simulator).
std::unique_ptr<Https> makeNativeHttps();

}  // namespace pemra::platform
