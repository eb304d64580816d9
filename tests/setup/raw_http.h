// A raw TCP client for the settings server's tests: sends bytes exactly as
// given and reads replies byte for byte, every wait bounded.
#pragma once

#include <utility>  // before Asio, whose awaitable.hpp needs std::exchange

#include <boost/asio.hpp>
#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "util/utf.h"

namespace pemra::test {

struct RawReply {
  std::string statusLine;
  int status = 0;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string headerBlock;                     // as received, without the blank line
  std::string body;
  bool closed = false;  // the server closed the connection after it
};

class RawConn {
 public:
  explicit RawConn(int port) : sock_(ioc_) {
    boost::system::error_code ec;
    sock_.connect(
        {boost::asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
    connected_ = !ec;
  }
  bool connected() const { return connected_; }
  // This side's port, as the server sees the connection come from.
  int localPort() const {
    boost::system::error_code ec;
    auto ep = sock_.local_endpoint(ec);
    return ec ? 0 : ep.port();
  }

  bool send(const std::string& bytes) {
    boost::system::error_code ec;
    boost::asio::write(sock_, boost::asio::buffer(bytes), ec);
    return !ec;
  }

  // No more bytes from this side: the server sees the end of the stream.
  void endSending() {
    boost::system::error_code ec;
    sock_.shutdown(boost::asio::socket_base::shutdown_send, ec);
  }

  // Reads until the peer closes or limit passes; returns what arrived.
  std::string readUntilClosed(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!eof_ && readSome(remaining(deadline))) {
    }
    std::string all = std::move(pending_);
    pending_.clear();
    return all;
  }

  // True when the peer closed the connection within limit.
  bool closedWithin(std::chrono::milliseconds limit) {
    readUntilClosed(limit);
    return eof_;
  }

  // One reply with a Content-Length body; nullopt when none arrives within limit.
  std::optional<RawReply> readReply(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::size_t end;
    while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
      if (eof_ || !readSome(remaining(deadline))) return std::nullopt;
    }
    RawReply r;
    r.headerBlock = pending_.substr(0, end);
    std::size_t lineEnd = r.headerBlock.find("\r\n");
    r.statusLine = r.headerBlock.substr(0, lineEnd);
    if (r.statusLine.size() >= 12) r.status = std::stoi(r.statusLine.substr(9, 3));
    std::size_t pos = lineEnd == std::string::npos ? r.headerBlock.size() : lineEnd + 2;
    while (pos < r.headerBlock.size()) {
      std::size_t e = r.headerBlock.find("\r\n", pos);
      if (e == std::string::npos) e = r.headerBlock.size();
      std::string line = r.headerBlock.substr(pos, e - pos);
      auto colon = line.find(':');
      if (colon != std::string::npos)
        r.headers[toLowerAscii(line.substr(0, colon))] = trimSpace(line.substr(colon + 1));
      pos = e + 2;
    }
    std::size_t length =
        r.headers.count("content-length") ? std::stoul(r.headers["content-length"]) : 0;
    std::size_t bodyStart = end + 4;
    while (pending_.size() < bodyStart + length) {
      if (eof_ || !readSome(remaining(deadline))) return std::nullopt;
    }
    r.body = pending_.substr(bodyStart, length);
    pending_.erase(0, bodyStart + length);
    if (r.headers["connection"] == "close") r.closed = closedWithin(remaining(deadline));
    return r;
  }

 private:
  static std::chrono::milliseconds remaining(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? left : std::chrono::milliseconds(0);
  }

  // One read of whatever arrives within limit; false when nothing did.
  bool readSome(std::chrono::milliseconds limit) {
    if (limit.count() <= 0) return false;
    bool progressed = false;
    char buf[8192];
    sock_.async_read_some(boost::asio::buffer(buf),
                          [&](boost::system::error_code ec, std::size_t n) {
                            pending_.append(buf, n);
                            bool aborted = ec == boost::asio::error::operation_aborted;
                            if (ec && !aborted) eof_ = true;
                            progressed = n > 0 || (ec && !aborted);
                          });
    ioc_.restart();
    ioc_.run_for(limit);
    if (!ioc_.stopped()) {  // timed out: cancel and let the handler run
      sock_.cancel();
      ioc_.restart();
      ioc_.run();
    }
    return progressed;
  }

  boost::asio::io_context ioc_;
  boost::asio::ip::tcp::socket sock_;
  std::string pending_;
  bool connected_ = false;
  bool eof_ = false;
};

// One request on a fresh connection, its reply read whole.
inline std::optional<RawReply> rawExchange(int port, const std::string& bytes) {
  RawConn c(port);
  if (!c.connected() || !c.send(bytes)) return std::nullopt;
  return c.readReply();
}

}  // namespace pemra::test
