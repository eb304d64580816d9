// Https over WinHTTP. Implements: Https::exchange, one request and its reply;
// Https::systemProxy (the user's proxy settings) and Https::proxyForUrl (a
// configuration script or automatic detection run for one address).
// - automatic redirects are off (WINHTTP_DISABLE_REDIRECTS): the core follows them;
// - cookies are off, and no proxy is used but the one the request names (an
//   http proxy: the only kind a named WinHTTP proxy can be);
// - the user's Windows sign-in goes to that proxy only when the request asks
//   (proxyAutoLogon) and the proxy demands it, never to the server;
// - certificates are verified against the system's store (WinHTTP's default),
//   and the server's (issuer, subject, end of validity) is reported with the head;
// - one session per proxy for the whole run, so WinHTTP pools the connections.
#include "platform/win32/win_parts.h"
// after <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/https.h"
#include "platform/win32/win_handles.h"

namespace pemra::win32 {
namespace {

using platform::HttpsError;
using platform::HttpsFailure;
using Clock = std::chrono::steady_clock;

constexpr DWORD kReadPiece = 64 * 1024;

std::string winhttpErrorText(DWORD code) {
  wchar_t* raw = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
      GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
  LocalMemory<wchar_t> buf(raw);
  std::string text = n && buf ? narrow(std::wstring_view(buf.get(), n)) : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  if (text.empty())
    text = code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST
               ? "WinHTTP error " + std::to_string(code)
               : errorText(code);
  return text;
}

HttpsFailure kindOf(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:  // some builds pass the socket's own code on
      return HttpsFailure::Timeout;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
    case WSAECONNREFUSED:
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
      return HttpsFailure::Connect;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
      return HttpsFailure::Tls;
    default:
      return HttpsFailure::Other;
  }
}

std::unexpected<HttpsError> lastError(Clock::time_point deadline = Clock::time_point::max()) {
  DWORD code = GetLastError();
  // Whatever a call reports once the time is up, the time ran out.
  if (Clock::now() >= deadline) return std::unexpected(HttpsError{HttpsFailure::Timeout, ""});
  return std::unexpected(HttpsError{kindOf(code), winhttpErrorText(code)});
}

DWORD millisUntil(Clock::time_point t) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
  return static_cast<DWORD>(std::clamp<long long>(left, 1, 0x7fffffff));
}

std::vector<std::pair<std::string, std::string>> parseRawHeaders(const std::wstring& raw) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t start = raw.find(L"\r\n");  // the status line comes first
  while (start != std::wstring::npos) {
    start += 2;
    std::size_t end = raw.find(L"\r\n", start);
    std::wstring line = raw.substr(start, end == std::wstring::npos ? end : end - start);
    std::size_t colon = line.find(L':');
    if (colon != std::wstring::npos) {
      std::size_t v = line.find_first_not_of(L" \t", colon + 1);
      out.emplace_back(narrow(line.substr(0, colon)),
                       v == std::wstring::npos ? "" : narrow(line.substr(v)));
    }
    start = end;
  }
  return out;
}

// Takes a string that WinHTTP allocated for its caller, and frees it.
std::string takeGlobal(LPWSTR& text) {
  std::string out = text ? narrow(std::wstring_view(text)) : "";
  if (text) GlobalFree(text);
  text = nullptr;
  return out;
}

// Answers a proxy's 407 on the same request with the user's sign-in, once.
// The credentials are set for the proxy target only, so a server's 401 is
// never answered with them.
bool answerProxyChallenge(HINTERNET h) {
  DWORD supported = 0, first = 0, target = 0;
  if (!WinHttpQueryAuthSchemes(h, &supported, &first, &target)) return false;
  if (target != WINHTTP_AUTH_TARGET_PROXY) return false;
  DWORD scheme = (supported & WINHTTP_AUTH_SCHEME_NEGOTIATE) ? WINHTTP_AUTH_SCHEME_NEGOTIATE
                 : (supported & WINHTTP_AUTH_SCHEME_NTLM)    ? WINHTTP_AUTH_SCHEME_NTLM
                                                             : 0;
  if (!scheme) return false;  // Basic and the like need a password the program does not have
  return WinHttpSetCredentials(h, WINHTTP_AUTH_TARGET_PROXY, scheme, nullptr, nullptr, nullptr);
}

// The names of a certificate as WinHTTP gives them, one per line, on one line.
std::string oneLine(const wchar_t* names) {
  std::string text = names ? narrow(names) : "";
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      while (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n')) ++i;
      if (!out.empty() && i + 1 < text.size()) out += ", ";
      continue;
    }
    out += text[i];
  }
  return out;
}

std::optional<platform::PeerCertificate> peerCertificate(HINTERNET request) {
  WINHTTP_CERTIFICATE_INFO info{};
  DWORD size = sizeof info;
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_SECURITY_CERTIFICATE_STRUCT, &info, &size))
    return std::nullopt;
  // The texts are the caller's to free.
  LocalMemory<wchar_t> subject(info.lpszSubjectInfo), issuer(info.lpszIssuerInfo);
  LocalMemory<wchar_t> protocol(info.lpszProtocolName), signature(info.lpszSignatureAlgName),
      encryption(info.lpszEncryptionAlgName);
  platform::PeerCertificate cert;
  cert.subject = oneLine(subject.get());
  cert.issuer = oneLine(issuer.get());
  if (cert.issuer.empty()) return std::nullopt;
  // FILETIME counts 100 ns steps from 1601; the Unix epoch is 11644473600 s later.
  ULARGE_INTEGER t;
  t.LowPart = info.ftExpiry.dwLowDateTime;
  t.HighPart = info.ftExpiry.dwHighDateTime;
  constexpr long long kEpochGap = 11644473600LL;
  cert.notAfter = std::chrono::system_clock::time_point(
      std::chrono::seconds(static_cast<long long>(t.QuadPart / 10000000ULL) - kEpochGap));
  return cert;
}

class WinHttps : public platform::Https {
 public:
  std::expected<void, HttpsError> exchange(const platform::HttpsRequest& req,
                                           const platform::HttpsHandlers& handlers) override;
  std::vector<std::string> proxySchemes() const override { return {"http"}; }
  platform::SystemProxySettings systemProxy() const override;
  std::expected<platform::ScriptProxy, HttpsError> proxyForUrl(
      const std::string& url, const std::string& scriptURL, bool fresh,
      Clock::time_point deadline) const override;

 private:
  // One session per proxy (the direct one under ""): a proxy set on a single
  // request is not honoured by every WinHTTP, a session's is. Sessions live
  // for the run, so each keeps its pool of connections.
  HINTERNET sessionFor(const std::string& proxy) {
    std::lock_guard lk(mu_);
    Internet& s = sessions_[proxy];
    if (!s) {
      std::wstring name = wide(proxy.empty() ? "" : proxy.substr(proxy.find("://") + 3));
      s.reset(proxy.empty() ? WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY,
                                          WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)
                            : WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NAMED_PROXY, name.c_str(),
                                          WINHTTP_NO_PROXY_BYPASS, 0));
    }
    return s.get();
  }

  std::mutex mu_;
  std::map<std::string, Internet> sessions_;
};

platform::SystemProxySettings WinHttps::systemProxy() const {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG c{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&c)) return {};
  platform::SystemProxySettings s;
  s.autoDetect = c.fAutoDetect != FALSE;
  s.scriptURL = takeGlobal(c.lpszAutoConfigUrl);
  s.proxy = takeGlobal(c.lpszProxy);
  s.bypass = takeGlobal(c.lpszProxyBypass);
  return s;
}

std::expected<platform::ScriptProxy, HttpsError> WinHttps::proxyForUrl(
    const std::string& url, const std::string& scriptURL, bool fresh,
    Clock::time_point deadline) const {
  if (Clock::now() >= deadline) return std::unexpected(HttpsError{HttpsFailure::Timeout, ""});
  // A session of its own: the script is fetched directly, within the time left.
  Internet session(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return lastError();
  int left = static_cast<int>(millisUntil(deadline));
  WinHttpSetTimeouts(session.get(), left, left, left, left);
  std::wstring target = wide(url), script = wide(scriptURL);
  WINHTTP_AUTOPROXY_OPTIONS options{};
  if (scriptURL.empty()) {
    options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  } else {
    options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = script.c_str();
  }
  if (fresh) options.dwFlags |= WINHTTP_AUTOPROXY_NO_CACHE_CLIENT | WINHTTP_AUTOPROXY_NO_CACHE_SVC;
  WINHTTP_PROXY_INFO info{};
  // The sign-in goes to the script's server only when it demands it.
  options.fAutoLogonIfChallenged = FALSE;
  BOOL ok = WinHttpGetProxyForUrl(session.get(), target.c_str(), &options, &info);
  if (!ok && fresh && GetLastError() == ERROR_INVALID_PARAMETER) {
    // Older systems know no such flags; they keep no copy to bypass either.
    options.dwFlags &= ~(WINHTTP_AUTOPROXY_NO_CACHE_CLIENT | WINHTTP_AUTOPROXY_NO_CACHE_SVC);
    ok = WinHttpGetProxyForUrl(session.get(), target.c_str(), &options, &info);
  }
  if (!ok && GetLastError() == ERROR_WINHTTP_LOGIN_FAILURE) {
    options.fAutoLogonIfChallenged = TRUE;
    ok = WinHttpGetProxyForUrl(session.get(), target.c_str(), &options, &info);
  }
  if (!ok) return lastError(deadline);
  platform::ScriptProxy answer;
  std::string proxy = takeGlobal(info.lpszProxy);
  answer.bypass = takeGlobal(info.lpszProxyBypass);
  if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) answer.proxy = proxy;
  return answer;
}

std::expected<void, HttpsError> WinHttps::exchange(const platform::HttpsRequest& req,
                                                   const platform::HttpsHandlers& handlers) {
  HINTERNET session = sessionFor(req.proxy);
  if (!session) return lastError();
  if (Clock::now() >= req.deadline) return std::unexpected(HttpsError{HttpsFailure::Timeout, ""});
  std::wstring url = wide(req.url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = DWORD(-1);
  if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return lastError();
  std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.empty()) target = L"/";
  bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;

  Internet connection(WinHttpConnect(session, host.c_str(), parts.nPort, 0));
  if (!connection) return lastError();
  std::wstring method = wide(req.method);
  Internet request(WinHttpOpenRequest(connection.get(), method.c_str(), target.c_str(), nullptr,
                                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                      secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request) return lastError();
  HINTERNET h = request.get();

  DWORD disable = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
  WinHttpSetOption(h, WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable);
  std::wstring proxyUser, proxyPassword;
  if (!req.proxy.empty() && !req.proxyUser.empty()) {
    proxyUser = wide(req.proxyUser);
    proxyPassword = wide(req.proxyPassword);
    WinHttpSetOption(h, WINHTTP_OPTION_PROXY_USERNAME, proxyUser.data(),
                     static_cast<DWORD>(proxyUser.size()));
    WinHttpSetOption(h, WINHTTP_OPTION_PROXY_PASSWORD, proxyPassword.data(),
                     static_cast<DWORD>(proxyPassword.size()));
  }
  DWORD left = millisUntil(req.deadline);
  DWORD connectLimit =
      std::min<DWORD>(left, static_cast<DWORD>(std::max<long long>(req.connectLimit.count(), 1)));
  WinHttpSetTimeouts(h, static_cast<int>(left), static_cast<int>(connectLimit),
                     static_cast<int>(left), static_cast<int>(left));
  // The wait for the reply's head has a limit of its own, infinite in some builds.
  WinHttpSetOption(h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &left, sizeof left);

  // The user's sign-in only where the request asks for it, and then for the
  // proxy only (answerProxyChallenge); never by WinHTTP's own choice.
  DWORD policy = req.proxyAutoLogon ? WINHTTP_AUTOLOGON_SECURITY_LEVEL_LOW
                                    : WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
  WinHttpSetOption(h, WINHTTP_OPTION_AUTOLOGON_POLICY, &policy, sizeof policy);

  std::wstring headers;
  for (const auto& [name, value] : req.headers) headers += wide(name + ": " + value) + L"\r\n";
  auto sendAndReceive = [&]() -> std::expected<DWORD, HttpsError> {
    if (!WinHttpSendRequest(
            h, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
            static_cast<DWORD>(headers.size()),
            req.body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(req.body.data()),
            static_cast<DWORD>(req.body.size()), static_cast<DWORD>(req.body.size()), 0))
      return lastError(req.deadline);
    if (!WinHttpReceiveResponse(h, nullptr)) return lastError(req.deadline);
    DWORD code = 0, codeSize = sizeof code;
    if (!WinHttpQueryHeaders(h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &code, &codeSize,
                             WINHTTP_NO_HEADER_INDEX))
      return lastError();
    return code;
  };
  auto sent = sendAndReceive();
  if (!sent) return std::unexpected(sent.error());
  DWORD status = *sent;
  if (status == 407 && req.proxyAutoLogon && !req.proxy.empty() && answerProxyChallenge(h)) {
    sent = sendAndReceive();
    if (!sent) return std::unexpected(sent.error());
    status = *sent;
  }

  platform::HttpsHead head;
  DWORD size = 0;
  head.status = static_cast<int>(status);
  if (secure) head.certificate = peerCertificate(h);
  size = 0;
  WinHttpQueryHeaders(h, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr,
                      &size, WINHTTP_NO_HEADER_INDEX);
  if (size > 0) {
    std::wstring raw(size / sizeof(wchar_t), L'\0');
    if (WinHttpQueryHeaders(h, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                            raw.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
      raw.resize(size / sizeof(wchar_t));
      head.headers = parseRawHeaders(raw);
    }
  }
  try {
    if (!handlers.onHead(head)) return {};
    // A connection that ends before the announced length is a broken body,
    // not its end.
    long long announced = -1, received = 0;
    for (const auto& [name, value] : head.headers)
      if (_stricmp(name.c_str(), "Content-Length") == 0) announced = std::atoll(value.c_str());
    auto ended = [&]() -> std::expected<void, HttpsError> {
      if (announced >= 0 && received < announced)
        return std::unexpected(HttpsError{HttpsFailure::Connect, "the body ended early"});
      return {};
    };
    std::vector<char> buf(kReadPiece);
    for (;;) {
      // Each wait may last only as long as the exchange has left.
      if (Clock::now() >= req.deadline)
        return std::unexpected(HttpsError{HttpsFailure::Timeout, ""});
      DWORD wait = millisUntil(req.deadline);
      WinHttpSetOption(h, WINHTTP_OPTION_RECEIVE_TIMEOUT, &wait, sizeof wait);
      // Read only what has arrived: a read for more may wait until it all has.
      DWORD avail = 0;
      if (!WinHttpQueryDataAvailable(h, &avail)) return lastError(req.deadline);
      if (avail == 0) return ended();
      DWORD got = 0;
      if (!WinHttpReadData(h, buf.data(), std::min(avail, kReadPiece), &got))
        return lastError(req.deadline);
      if (got == 0) return ended();
      received += got;
      if (Clock::now() > req.deadline)
        return std::unexpected(HttpsError{HttpsFailure::Timeout, ""});
      if (!handlers.onData(std::string_view(buf.data(), got))) return {};
    }
  } catch (...) {
    return {};  // a handler that throws has stopped the reading
  }
}

}  // namespace
}  // namespace pemra::win32

namespace pemra::platform {

std::unique_ptr<Https> makeNativeHttps() { return std::make_unique<win32::WinHttps>(); }

}  // namespace pemra::platform
