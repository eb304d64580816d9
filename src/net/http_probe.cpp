#include "net/http_probe.h"

#include <utility>  // before Asio, whose awaitable.hpp needs std::exchange

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace pemra {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// The request as written by hand: one plain buffer to send, so the library's
// message writer is not instantiated for this one small request.
std::string requestBytes(int port, const ProbeRequest& req) {
  std::string out =
      req.method + " " + req.path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
  if (!req.contentType.empty()) out += "Content-Type: " + req.contentType + "\r\n";
  if (!req.body.empty() || (req.method != "GET" && req.method != "HEAD"))
    out += "Content-Length: " + std::to_string(req.body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  return out + req.body;
}

}  // namespace

std::expected<int, std::string> probeLoopback(int port, const ProbeRequest& req,
                                              std::chrono::milliseconds limit) {
  try {
    asio::io_context ioc;
    // The io_context's own executor type: no type-erased executor to instantiate.
    beast::basic_stream<tcp, asio::io_context::executor_type> stream(ioc);
    beast::flat_buffer buffer;
    std::string out = requestBytes(port, req);
    http::response_parser<http::string_body> parser;
    parser.body_limit(1 << 20);

    beast::error_code result = asio::error::timed_out;
    // One deadline for connecting, sending and reading together.
    stream.expires_after(limit);
    tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
    stream.async_connect(ep, [&](beast::error_code ec) {
      if (ec) return void(result = ec);
      asio::async_write(stream, asio::buffer(out), [&](beast::error_code ec2, std::size_t) {
        if (ec2) return void(result = ec2);
        http::async_read(stream, buffer, parser,
                         [&](beast::error_code ec3, std::size_t) { result = ec3; });
      });
    });
    ioc.run();
    if (result) return std::unexpected(result.message());
    return static_cast<int>(parser.get().result_int());
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace pemra
