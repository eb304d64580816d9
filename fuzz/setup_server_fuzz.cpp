// The settings server's whole handling of one connection's bytes, through
// the same parser, limits, guards and routes as the sockets: the answer is
// nothing (the connection is closed) or one well-formed HTTP/1.1 reply, after
// "100 Continue" where the client asked for it, and never a 500.
#include <boost/beast/http.hpp>
#include <filesystem>

#include "net/http_server.h"
#include "setup/setup_routes.h"
#include "support/fuzz_app.h"
#include "util/json_text.h"
#include "util/utf.h"

using namespace pemra;
namespace http = boost::beast::http;

namespace {

constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
// The port the fuzzed bytes stand to have come in on.
constexpr int kPort = 17865;

void checkReply(std::string_view bytes, bool head) {
  if (bytes.starts_with(kContinue)) {
    bytes.remove_prefix(kContinue.size());
    if (bytes.empty()) return;  // the client went away before it sent the whole body
  }
  http::response_parser<http::string_body> parser;
  parser.eager(true);
  parser.skip(head);
  boost::beast::error_code ec;
  std::size_t used = parser.put(boost::asio::buffer(bytes.data(), bytes.size()), ec);
  fuzz::check(!ec && parser.is_done(), "the reply is one complete HTTP message",
              std::string(bytes.substr(0, 300)));
  fuzz::check(used == bytes.size(), "nothing follows the reply", std::string(bytes.substr(used)));
  auto& res = parser.get();
  unsigned status = res.result_int();
  fuzz::check(status == 200 || status == 400 || status == 403 || status == 404 || status == 405 ||
                  status == 413,
              "the status is one the server gives (no 500)", std::to_string(status));
  fuzz::check(res.version() == 11, "the reply is HTTP/1.1");
  fuzz::check(res.has_content_length(), "the reply has a length");
  fuzz::check(!res[http::field::content_type].empty(), "the reply has a type");
  fuzz::check(isValidUtf8(res.body()), "the reply's text is UTF-8, as its type says",
              res.body().substr(0, 300));
  fuzz::check(res["X-Frame-Options"] == "DENY", "every reply forbids framing");
  fuzz::check(res["X-Content-Type-Options"] == "nosniff", "every reply forbids sniffing");
  fuzz::check(res["Content-Security-Policy"].ends_with("frame-ancestors 'none'"),
              "every reply carries the content policy",
              std::string(res["Content-Security-Policy"]));
  if (res[http::field::content_type].starts_with("application/json") && !head)
    fuzz::check(!parseJsonLenient(res.body(), 16).is_discarded(), "a JSON reply is JSON",
                res.body());
}

// An Origin or Referer value of the server's own page, read on its own
// terms: exactly the origin, or (a Referer) the origin and a path.
bool ownPage(std::string_view value, bool referer) {
  for (std::string origin :
       {"http://127.0.0.1:" + std::to_string(kPort), "http://localhost:" + std::to_string(kPort)}) {
    if (value == origin) return true;
    if (referer && value.starts_with(origin + "/")) return true;
    if (referer && (value.starts_with(origin + "?") || value.starts_with(origin + "#")))
      return true;
  }
  return false;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Whatever changed the settings file came as a POST to "/settings" or
// "/save", to a loopback Host, from no page or the server's own.
void checkWriter(std::string_view raw) {
  http::request_parser<http::string_body> parser;
  parser.eager(true);
  boost::beast::error_code ec;
  parser.put(boost::asio::buffer(raw.data(), raw.size()), ec);
  fuzz::check(parser.is_header_done(), "the settings change only for a whole request");
  auto& req = parser.get();
  std::string target(req.target());
  std::string path = target.substr(0, target.find('?'));
  fuzz::check(req.method() == http::verb::post, "the settings change only for a POST");
  fuzz::check(path.ends_with("/settings") || path.ends_with("/save"),
              "the settings change only for /settings and /save", path);
  std::string host = lower(std::string(req[http::field::host]));
  if (host.starts_with('[')) {
    host = host.substr(0, host.find(']') + 1);
  } else if (auto colon = host.rfind(':'); colon != std::string::npos && host.find(':') == colon) {
    host = host.substr(0, colon);
  }
  fuzz::check(host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1",
              "the settings change only through a loopback Host", host);
  std::string origin(req[http::field::origin]), referer(req[http::field::referer]);
  if (origin.empty() && referer.empty()) return;
  fuzz::check(origin.empty() ? ownPage(referer, true) : ownPage(origin, false),
              "the settings change only from the server's own page", origin + " | " + referer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& f = fuzz::FuzzApp::get();
  f.resetConfig();
  std::error_code gone;
  std::filesystem::remove(f.app.configPath, gone);
  // The token check succeeds, so that a saved token goes the whole way.
  f.https->reply(200, R"({"ok":true,"name":"fuzz","userNo":"1"})");
  static const HttpRoutes routes = setupServerRoutes(f.app);
  // Odd-sized inputs meet small limits, so that the limits are reached often.
  HttpLimits limits;
  if (size % 2) {
    limits.headerBytes = 512;
    limits.bodyBytes = 1024;
  }
  RawAnswer answer = answerRawRequest(routes, limits, fuzz::bytesOf(data, size), kPort);
  if (!answer.bytes.empty()) checkReply(answer.bytes, answer.head);
  if (std::filesystem::exists(f.app.configPath)) checkWriter(fuzz::bytesOf(data, size));
  // What a request started in the background ends before the next input.
  f.app.tasks.joinAll();
  {
    std::lock_guard lk(f.app.setup.timersMu);
    f.app.setup.quitTimers.clear();
  }
  return 0;
}
