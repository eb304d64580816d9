// The settings server's whole handling of one connection's bytes, through
// the same parser, limits, guards and routes as the sockets: the answer is
// nothing (the connection is closed) or one well-formed HTTP/1.1 reply, after
// "100 Continue" where the client asked for it, and never a 500.
#include <boost/beast/http.hpp>

#include "setup/http_server.h"
#include "setup/setup_routes.h"
#include "support/fuzz_support.h"
#include "util/json_text.h"

using namespace pemra;
namespace http = boost::beast::http;

namespace {

constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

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
  if (res[http::field::content_type].starts_with("application/json") && !head)
    fuzz::check(!parseJsonLenient(res.body(), 16).is_discarded(), "a JSON reply is JSON",
                res.body());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& f = fuzz::FuzzApp::get();
  f.resetConfig();
  // The token check succeeds, so that a saved token goes the whole way.
  f.https->reply(200, R"({"ok":true,"name":"fuzz","userNo":"1"})");
  HttpRoutes routes{setupRoutes(f.app), blockingRequest};
  // Odd-sized inputs meet small limits, so that the limits are reached often.
  HttpLimits limits;
  if (size % 2) {
    limits.headerBytes = 512;
    limits.bodyBytes = 1024;
  }
  RawAnswer answer = answerRawRequest(routes, limits, fuzz::bytesOf(data, size));
  if (!answer.bytes.empty()) checkReply(answer.bytes, answer.head);
  // What a request started in the background ends before the next input.
  f.app.tasks.joinAll();
  {
    std::lock_guard lk(f.app.setup.timersMu);
    f.app.setup.quitTimers.clear();
  }
  return 0;
}
