// Https over libcurl. Implements: Https::exchange, one request and its reply.
// - redirects are never followed here (the core follows them);
// - the proxy is the one the request names, never curl's own environment:
//   http, https (TLS to the proxy, verified like the server's), socks5 and socks5h;
// - no system proxy settings (Https::systemProxy answers none, no script is
//   ever run): the proxy variables are the rule here, so proxyAutoLogon,
//   which only a system proxy gets, has nothing to do;
// - certificates are verified against the system's store, and the server's
//   (issuer, subject, end of validity) is reported with the head where curl
//   made the handshake for this exchange;
// - the system's store (curl's own CA bundle and CA folder) is loaded once for
//   the process into one X509 store that every TLS context shares, instead of
//   once per connection; it is loaded again when the bundle file changes;
// - connections, name lookups and TLS sessions are shared by all exchanges.
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/https.h"
#include "platform/linux/linux_parts.h"
#include "util/utf.h"

namespace pemra::platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr long kIdleConnectionSeconds = 90;
constexpr long kContinueWaitMs = 1000;
constexpr long kIdleConnections = 8;

void initCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// curl's own trust anchors: the CA bundle and CA folder it was built to use.
linux_backend::TrustSource curlDefaults() {
  initCurl();
  linux_backend::TrustSource source;
  CURL* h = curl_easy_init();
  if (!h) return source;
  char* file = nullptr;
  char* dir = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_CAINFO, &file) == CURLE_OK && file) source.bundle = file;
  if (curl_easy_getinfo(h, CURLINFO_CAPATH, &dir) == CURLE_OK && dir) source.folder = dir;
  curl_easy_cleanup(h);
  return source;
}

// One X509 store for every connection of the process. OpenSSL's store locks
// itself, so many handshakes may verify against it at once; only swapping it
// for a fresh one takes this class's lock.
class TrustStore {
 public:
  explicit TrustStore(linux_backend::TrustSource source) : source_(std::move(source)) {}
  ~TrustStore() { X509_STORE_free(store_); }
  TrustStore(const TrustStore&) = delete;
  TrustStore& operator=(const TrustStore&) = delete;

  // Puts the store into a new connection's TLS context; false when the
  // anchors cannot be read, and the connection then fails (nothing else is
  // trusted in their place).
  bool installInto(SSL_CTX* ctx) {
    std::lock_guard lk(mu_);
    Stamp now = stampOf(source_.bundle);
    if (!store_ || now != stamp_) {
      X509_STORE* fresh = load();
      if (!fresh) return false;
      X509_STORE_free(store_);  // contexts that still use the old one hold their own reference
      store_ = fresh;
      stamp_ = now;
      ++loads_;
    }
    SSL_CTX_set1_cert_store(ctx, store_);
    return true;
  }
  int loads() {
    std::lock_guard lk(mu_);
    return loads_;
  }

 private:
  struct Stamp {
    bool present = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    bool operator==(const Stamp& o) const {
      return present == o.present && dev == o.dev && ino == o.ino && size == o.size &&
             mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
  };
  static Stamp stampOf(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
    return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  }

  // What curl does for each connection: the bundle and the folder, trusted
  // issuers tried first, and a chain may end at any certificate of the store.
  X509_STORE* load() const {
    X509_STORE* store = X509_STORE_new();
    if (!store) return nullptr;
    bool ok = source_.bundle.empty() || X509_STORE_load_file(store, source_.bundle.c_str()) == 1;
    if (ok && !source_.folder.empty())
      ok = X509_STORE_load_path(store, source_.folder.c_str()) == 1;
    if (ok && source_.bundle.empty() && source_.folder.empty()) ok = false;
    if (!ok) {
      X509_STORE_free(store);
      return nullptr;
    }
    X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    return store;
  }

  const linux_backend::TrustSource source_;
  std::mutex mu_;
  X509_STORE* store_ = nullptr;
  Stamp stamp_;
  int loads_ = 0;
};

class CurlHttps : public Https {
 public:
  explicit CurlHttps(std::shared_ptr<TrustStore> trust) : trust_(std::move(trust)) {
    initCurl();
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlHttps::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlHttps::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ~CurlHttps() override { curl_share_cleanup(share_); }

  int trustLoads() { return trust_->loads(); }

  std::expected<void, HttpsError> exchange(const HttpsRequest& req,
                                           const HttpsHandlers& handlers) override;
  std::vector<std::string> proxySchemes() const override {
    return {"http", "https", "socks5", "socks5h"};
  }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<CurlHttps*>(self)->locks_[slot(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<CurlHttps*>(self)->locks_[slot(data)].unlock();
  }
  static std::size_t slot(curl_lock_data d) {
    return std::min<std::size_t>(static_cast<std::size_t>(d), CURL_LOCK_DATA_LAST);
  }
  // curl calls this for each new TLS connection, to the server or to an
  // https proxy, after its own set-up and before the handshake.
  static CURLcode onSslContext(CURL*, void* ctx, void* self) {
    return static_cast<CurlHttps*>(self)->trust_->installInto(static_cast<SSL_CTX*>(ctx))
               ? CURLE_OK
               : CURLE_SSL_CACERT_BADFILE;
  }

  std::shared_ptr<TrustStore> trust_;
  CURLSH* share_;
  std::array<std::mutex, CURL_LOCK_DATA_LAST + 1> locks_;
};

// State of one exchange, seen by curl's callbacks.
struct Transfer {
  CURL* curl;
  const HttpsHandlers* handlers;
  HttpsHead head;
  bool headDone = false;
  bool stopped = false;  // a handler asked to stop: not a failure
};

// The server's own certificate (the first of the chain) from curl's report;
// a connection taken from the pool has no report.
std::optional<PeerCertificate> peerCertificate(CURL* h) {
  curl_certinfo* info = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_CERTINFO, &info) != CURLE_OK || !info || info->num_of_certs < 1)
    return std::nullopt;
  PeerCertificate cert;
  bool haveEnd = false;
  for (curl_slist* field = info->certinfo[0]; field; field = field->next) {
    std::string_view line(field->data);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = line.substr(0, colon), value = line.substr(colon + 1);
    if (name == "Subject") cert.subject = trimSpace(value);
    if (name == "Issuer") cert.issuer = trimSpace(value);
    if (name == "Expire date") {
      auto end = linux_backend::certTimeOf(trimSpace(value));
      if (end) cert.notAfter = *end;
      haveEnd = end.has_value();
    }
  }
  if (cert.issuer.empty() || !haveEnd) return std::nullopt;
  return cert;
}

std::size_t onHeaderLine(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t len = size * n;
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  try {
    if (line.starts_with("HTTP/")) {
      t->head = {};
      std::size_t sp = line.find(' ');
      if (sp != std::string_view::npos)
        t->head.status = std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
    } else if (line.empty()) {
      if (t->head.status >= 100 && t->head.status < 200) return len;  // 100 Continue and the like
      t->headDone = true;
      t->head.certificate = peerCertificate(t->curl);
      if (!t->handlers->onHead(t->head)) {
        t->stopped = true;
        return 0;
      }
    } else if (std::size_t colon = line.find(':'); colon != std::string_view::npos) {
      t->head.headers.emplace_back(std::string(line.substr(0, colon)),
                                   trimSpace(line.substr(colon + 1)));
    }
  } catch (...) {
    t->stopped = true;
    return 0;
  }
  return len;
}

std::size_t onBody(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t len = size * n;
  try {
    if (t->handlers->onData(std::string_view(data, len))) return len;
  } catch (...) {
  }
  t->stopped = true;
  return 0;
}

HttpsFailure kindOf(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return HttpsFailure::Timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return HttpsFailure::Connect;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return HttpsFailure::Tls;
    default:
      return HttpsFailure::Other;
  }
}

long millisUntil(Clock::time_point t) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
  return static_cast<long>(std::max<long long>(left, 1));
}

bool hasHeader(const HttpHeaders& headers, std::string_view name) {
  std::string want = toLowerAscii(name);
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return toLowerAscii(h.first) == want; });
}

std::expected<void, HttpsError> CurlHttps::exchange(const HttpsRequest& req,
                                                    const HttpsHandlers& handlers) {
  if (Clock::now() >= req.deadline) return std::unexpected(HttpsError{HttpsFailure::Timeout, ""});
  CURL* h = curl_easy_init();
  if (!h) return std::unexpected(HttpsError{HttpsFailure::Other, "curl_easy_init"});
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : req.headers)
    headers = curl_slist_append(headers, (name + ": " + value).c_str());
  // curl would add these of its own; the program sends only what it names.
  if (!hasHeader(req.headers, "Accept")) headers = curl_slist_append(headers, "Accept:");
  if (req.method == "POST" && !hasHeader(req.headers, "Content-Type"))
    headers = curl_slist_append(headers, "Content-Type:");

  Transfer t{h, &handlers};
  char errbuf[CURL_ERROR_SIZE] = {};
  long total = millisUntil(req.deadline);
  curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(h, CURLOPT_SHARE, share_);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // The anchors come from the shared store alone: curl loads none of its own.
  curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(h, CURLOPT_PROXY_CAINFO, nullptr);
  curl_easy_setopt(h, CURLOPT_PROXY_CAPATH, nullptr);
  curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &CurlHttps::onSslContext);
  curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, this);
  curl_easy_setopt(h, CURLOPT_CERTINFO, 1L);
  curl_easy_setopt(h, CURLOPT_PROXY, req.proxy.c_str());  // "" = no proxy at all
  curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  if (!req.proxyUser.empty()) {
    curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, req.proxyUser.c_str());
    curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, req.proxyPassword.c_str());
  }
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, total);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                   std::min<long>(total, static_cast<long>(req.connectLimit.count())));
  curl_easy_setopt(h, CURLOPT_EXPECT_100_TIMEOUT_MS, kContinueWaitMs);
  curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, kIdleConnectionSeconds);
  curl_easy_setopt(h, CURLOPT_MAXCONNECTS, kIdleConnections);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeaderLine);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  if (req.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
  }

  CURLcode code = curl_easy_perform(h);
  curl_slist_free_all(headers);
  curl_easy_cleanup(h);
  if (code == CURLE_OK || t.stopped) return {};
  std::string detail = errbuf[0] ? errbuf : curl_easy_strerror(code);
  return std::unexpected(HttpsError{kindOf(code), detail});
}

}  // namespace

// Every client of the process shares the one store of the system's anchors.
std::unique_ptr<Https> makeNativeHttps() {
  static const auto system = std::make_shared<TrustStore>(curlDefaults());
  return std::make_unique<CurlHttps>(system);
}

}  // namespace pemra::platform

namespace pemra::linux_backend {

std::unique_ptr<platform::Https> makeHttps(TrustSource source) {
  return std::make_unique<platform::CurlHttps>(
      std::make_shared<platform::TrustStore>(std::move(source)));
}

int trustStoreLoads(platform::Https& https) {
  auto* curl = dynamic_cast<platform::CurlHttps*>(&https);
  return curl ? curl->trustLoads() : -1;
}

std::optional<std::chrono::system_clock::time_point> certTimeOf(std::string_view text) {
  using namespace std::chrono;
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string s(text);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, used = 0;
  char mon[4] = {};
  if (std::sscanf(s.c_str(), "%4d-%2d-%2d %2d:%2d:%2d GMT%n", &y, &mo, &d, &h, &mi, &sec, &used) ==
          6 &&
      used == static_cast<int>(s.size())) {
    // taken as it is
  } else if (std::sscanf(s.c_str(), "%3s %2d %2d:%2d:%2d %4d GMT%n", mon, &d, &h, &mi, &sec, &y,
                         &used) == 6 &&
             used == static_cast<int>(s.size())) {
    auto it = std::find(std::begin(kMonths), std::end(kMonths), std::string_view(mon));
    if (it == std::end(kMonths)) return std::nullopt;
    mo = static_cast<int>(it - std::begin(kMonths)) + 1;
  } else {
    return std::nullopt;
  }
  // A leap second (60) is allowed by the certificate's format.
  if (h > 23 || mi > 59 || sec > 60 || h < 0 || mi < 0 || sec < 0) return std::nullopt;
  year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!date.ok()) return std::nullopt;
  return sys_days{date} + hours{h} + minutes{mi} + seconds{sec};
}

}  // namespace pemra::linux_backend
