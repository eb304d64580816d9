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

std::expected<int, std::string> probeLoopback(int port, const ProbeRequest& req,
                                              std::chrono::milliseconds limit) {
  try {
    asio::io_context ioc;
    beast::tcp_stream stream(ioc);
    beast::flat_buffer buffer;
    http::request<http::string_body> out{http::string_to_verb(req.method), req.path, 11};
    std::string host = "127.0.0.1:" + std::to_string(port);
    out.set(http::field::host, host);
    if (!req.contentType.empty()) out.set(http::field::content_type, req.contentType);
    out.body() = req.body;
    out.prepare_payload();
    out.keep_alive(false);
    http::response_parser<http::string_body> parser;
    parser.body_limit(1 << 20);

    beast::error_code result = asio::error::timed_out;
    // One deadline for connecting, sending and reading together.
    stream.expires_after(limit);
    tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
    stream.async_connect(ep, [&](beast::error_code ec) {
      if (ec) return void(result = ec);
      http::async_write(stream, out, [&](beast::error_code ec2, std::size_t) {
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
