#include "net/http_exchange.h"

#include <boost/asio/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <cstring>

#include "app/log.h"

namespace pemra {
namespace http_exchange {
namespace {

HttpReply failure(int status, const char* text) {
  return {status, "text/plain; charset=utf-8", {}, text};
}

std::string pathOf(std::string_view target, std::string& query) {
  if (auto q = target.find('?'); q != std::string_view::npos) {
    query = std::string(target.substr(q + 1));
    target = target.substr(0, q);
  }
  if (!target.starts_with('/')) {  // absolute form: scheme://authority/path
    auto scheme = target.find("://");
    if (scheme != std::string_view::npos) {
      auto slash = target.find('/', scheme + 3);
      return slash == std::string_view::npos ? "/" : std::string(target.substr(slash));
    }
  }
  return std::string(target);
}

}  // namespace

void prepare(Parser& parser, const HttpLimits& limits) {
  parser.header_limit(static_cast<std::uint32_t>(limits.headerBytes));
  parser.body_limit(limits.bodyBytes);
}

std::size_t bufferLimit(const HttpLimits& limits) {
  return limits.headerBytes + limits.bodyBytes + 4096;
}

std::optional<HttpReply> readFailure(boost::beast::error_code ec) {
  if (ec == http::error::header_limit || ec == http::error::body_limit)
    return failure(413, "413 Request Entity Too Large");
  // A broken request line or header is answered; a client that went quiet or away is not.
  if (ec.category() == http::make_error_code(http::error::bad_method).category() &&
      ec != http::error::end_of_stream && ec != http::error::partial_message)
    return failure(400, "400 Bad Request");
  return std::nullopt;
}

std::optional<HttpReply> headerFailure(const Parser& parser, const HttpLimits& limits) {
  auto length = parser.content_length();
  if (length && *length > limits.bodyBytes) return failure(413, "413 Request Entity Too Large");
  if (parser.get().count(http::field::host) > 1) return failure(400, "400 Bad Request");
  return std::nullopt;
}

bool expectsContinue(const Parser& parser) {
  return boost::beast::iequals(parser.get()[http::field::expect], "100-continue");
}

HttpRequest toRequest(Parser::value_type& req, int localPort) {
  HttpRequest r;
  r.method = std::string(req.method_string());
  r.target = std::string(req.target());
  r.path = pathOf(r.target, r.query);
  r.host = std::string(req[http::field::host]);
  r.origin = std::string(req[http::field::origin]);
  r.referer = std::string(req[http::field::referer]);
  r.contentType = std::string(req[http::field::content_type]);
  r.body = std::move(req.body());
  r.localPort = localPort;
  return r;
}

HttpReply handle(const HttpRoutes& routes, const HttpRequest& req) {
  try {
    return routes.handle(req);
  } catch (const std::exception& e) {
    logf("设置页处理请求出错: %v", e.what());
  } catch (...) {
    logf("设置页处理请求出错: %v", "unknown exception");
  }
  return failure(500, "500 Internal Server Error");
}

void toResponse(const HttpRoutes& routes, HttpReply reply, bool keepAlive, bool head,
                Response& res) {
  res = {};
  res.version(11);
  res.result(static_cast<unsigned>(reply.status));
  if (!reply.contentType.empty()) res.set(http::field::content_type, reply.contentType);
  for (auto& [name, value] : reply.headers) res.set(name, value);
  for (const auto& [name, value] : routes.replyHeaders) res.set(name, value);
  res.content_length(reply.body.size());
  if (!head) res.body() = std::move(reply.body);
  res.keep_alive(keepAlive);
}

Response continueResponse() { return Response{http::status::continue_, 11}; }

std::string wireBytes(const Response& res) {
  std::string out = "HTTP/";
  auto add = [&out](boost::beast::string_view s) { out.append(s.data(), s.size()); };
  out += static_cast<char>('0' + res.version() / 10);
  out += '.';
  out += static_cast<char>('0' + res.version() % 10);
  out += ' ';
  out += std::to_string(res.result_int());
  out += ' ';
  add(res.reason());
  out += "\r\n";
  for (const auto& field : res) {
    add(field.name_string());
    out += ": ";
    add(field.value());
    out += "\r\n";
  }
  out += "\r\n";
  out += res.body();
  return out;
}

}  // namespace http_exchange

namespace {

// A connection made of bytes: reads give raw, then end of stream; `out`
// collects what the server sends.
class ByteStream {
 public:
  explicit ByteStream(std::string_view in) : in_(in) {}

  template <class Buffers>
  std::size_t read_some(const Buffers& buffers, boost::beast::error_code& ec) {
    ec = {};
    if (in_.empty()) {
      ec = boost::asio::error::eof;
      return 0;
    }
    std::size_t n = 0;
    for (auto b : boost::beast::buffers_range_ref(buffers)) {
      std::size_t k = std::min(b.size(), in_.size());
      std::memcpy(b.data(), in_.data(), k);
      in_.remove_prefix(k);
      n += k;
    }
    return n;
  }
  template <class Buffers>
  std::size_t read_some(const Buffers& buffers) {
    boost::beast::error_code ec;
    std::size_t n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

  std::string out;

 private:
  std::string_view in_;
};

}  // namespace

RawAnswer answerRawRequest(const HttpRoutes& routes, const HttpLimits& limits, std::string_view raw,
                           int localPort) {
  namespace http = http_exchange::http;
  ByteStream stream(raw);
  boost::beast::flat_buffer buffer(http_exchange::bufferLimit(limits));
  http_exchange::Parser parser;
  http_exchange::prepare(parser, limits);
  RawAnswer answer;
  auto send = [&](HttpReply reply, bool keepAlive, bool head) {
    http_exchange::Response res;
    http_exchange::toResponse(routes, std::move(reply), keepAlive, head, res);
    stream.out += http_exchange::wireBytes(res);
    answer.head = head;
  };
  auto finish = [&] {
    answer.bytes = std::move(stream.out);
    return std::move(answer);
  };
  auto failed = [&](boost::beast::error_code ec) {
    if (auto reply = http_exchange::readFailure(ec)) send(std::move(*reply), false, false);
    return finish();
  };

  boost::beast::error_code ec;
  http::read_header(stream, buffer, parser, ec);
  if (ec) return failed(ec);
  if (auto early = http_exchange::headerFailure(parser, limits)) {
    send(std::move(*early), false, false);
    return finish();
  }
  if (!parser.is_done()) {
    if (http_exchange::expectsContinue(parser)) {
      stream.out += http_exchange::wireBytes(http_exchange::continueResponse());
    }
    http::read(stream, buffer, parser, ec);
    if (ec) return failed(ec);
  }
  auto& req = parser.get();
  bool keepAlive = req.keep_alive();
  bool head = req.method() == http::verb::head;
  HttpRequest r = http_exchange::toRequest(req, localPort);
  send(http_exchange::handle(routes, r), keepAlive, head);
  return finish();
}

}  // namespace pemra
