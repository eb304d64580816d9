// A seeded mix of broken requests for the settings server, and one client
// that sends each on a fresh connection and says what came back. The tests
// and the load benchmark share both, so the figures and the checks agree.
#pragma once

#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "setup/raw_http.h"

namespace pemra::test {

struct MalformedRequest {
  const char* kind;
  std::string bytes;
};

// Never a complete request that changes anything: no "/quit", no "/save",
// and every body a "/settings" write could see is not JSON.
class MalformedRequests {
 public:
  MalformedRequests(std::uint32_t seed, std::string host) : rng_(seed), host_(std::move(host)) {}

  MalformedRequest next() {
    switch (below(14)) {
      case 0:
        return {"bad request line", badRequestLine()};
      case 1:
        return {"oversized header",
                head("GET", "/settings") +
                    "X-Fill: " + std::string(16 * 1024 + below(24 * 1024), 'a') + "\r\n\r\n"};
      case 2:
        return {"oversized target",
                "GET /" + std::string(16 * 1024 + below(8 * 1024), 'p') + " HTTP/1.1\r\n\r\n"};
      case 3:
        return {"bad method",
                badMethod() + " " + path() + " HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n"};
      case 4: {
        std::string body = junk(1 + below(200));
        std::size_t sent = below(body.size());
        return {"truncated body", head("POST", "/settings") +
                                      "Content-Length: " + std::to_string(body.size()) +
                                      "\r\n\r\n" + body.substr(0, sent)};
      }
      case 5: {
        std::string whole = head("GET", path()) + "User-Agent: load\r\nAccept: */*\r\n\r\n";
        return {"truncated header", whole.substr(0, 1 + below(whole.size() - 4))};
      }
      case 6:
        return {"binary junk", junk(1 + below(2048))};
      case 7:
        return {"duplicate Host", "GET " + path() + " HTTP/1.1\r\nHost: " + host_ +
                                      "\r\nHost: " + pick(kHosts) + "\r\n\r\n"};
      case 8:
        return {"bad Content-Length",
                head("POST", "/settings") + "Content-Length: " + pick(kLengths) + "\r\n\r\n\x01{}"};
      case 9:
        return {"bad chunked body",
                head("POST", "/settings") + "Transfer-Encoding: chunked\r\n\r\n" + pick(kChunks)};
      case 10:
        return {"bad header line", head("GET", path()) + pick(kHeaderLines) + "\r\n\r\n"};
      case 11:
        return {"many headers", manyHeaders()};
      case 12:
        return {"foreign Host",
                "GET " + path() + " HTTP/1.1\r\nHost: " + pick(kForeign) + "\r\n\r\n"};
      default:
        return {"good then junk", head("GET", "/__alive") + "\r\n" + junk(1 + below(64))};
    }
  }

 private:
  static constexpr std::array<const char*, 6> kPaths = {"/",     "/__alive",   "/settings",
                                                        "/nope", "/%ZZ?a=%00", "//../../etc"};
  static constexpr std::array<const char*, 4> kHosts = {"127.0.0.1", "localhost", "evil.example",
                                                        ""};
  static constexpr std::array<const char*, 4> kForeign = {"evil.example", "127.0.0.1.evil.example",
                                                          "[::2]", "0x7f.1"};
  static constexpr std::array<const char*, 9> kLengths = {
      "x",    "-1", "1, 2", "99999999999999999999", "3\r\nContent-Length: 4",
      "0x10", " ",  "+5",   "18446744073709551616"};
  static constexpr std::array<const char*, 5> kChunks = {
      "zz\r\nab\r\n0\r\n\r\n", "5\r\nab\r\n0\r\n\r\n", "-1\r\n\r\n", "ffffffffffffffffff\r\nab\r\n",
      "3;\x01\r\nabc\r\n0\r\n\r\n"};
  static constexpr std::array<const char*, 8> kHeaderLines = {
      "No colon here",
      ": empty name",
      "Bad Name: x",
      "X-Fold: a\r\n  folded",
      "X-Del: a\x7f"
      "b",
      "X-Ctl: \x01\x02",
      "Transfer-Encoding: gzip",
      "Content-Length: 2\r\nTransfer-Encoding: chunked"};

  static constexpr const char* kFill = "vvvvvvvvvvvvvvvvvvvvvvvvvvvvvv";

  std::size_t below(std::size_t n) { return n == 0 ? 0 : rng_() % n; }
  template <std::size_t N>
  std::string pick(const std::array<const char*, N>& from) {
    return from[below(N)];
  }
  std::string path() { return pick(kPaths); }
  std::string head(const std::string& method, const std::string& target) {
    return method + " " + target + " HTTP/1.1\r\nHost: " + host_ + "\r\n";
  }
  std::string junk(std::size_t n) {
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng_() & 0xff);
    return s;
  }
  std::string badRequestLine() {
    switch (below(8)) {
      case 0:
        return "GET\r\n\r\n";
      case 1:
        return "GET / HTTP/1.1 extra\r\nHost: " + host_ + "\r\n\r\n";
      case 2:
        return "GET  /  HTTP/1.1\r\n\r\n";
      case 3:
        return "GET / HTTP/" + std::to_string(below(10)) + "." + std::to_string(below(10)) +
               "\r\n\r\n";
      case 4:
        return "GET / http/1.1\r\n\r\n";
      case 5:
        return "GET /\rHTTP/1.1\r\n\r\n";
      case 6:
        return "\r\n\r\n\r\n";
      default:
        return "GET / HTTP/1.1\n" + junk(1 + below(16)) + "\r\n\r\n";
    }
  }
  std::string badMethod() {
    switch (below(5)) {
      case 0:
        return "G@T";
      case 1:
        return "BREW";
      case 2:
        return std::string(1 + below(300), 'M');
      case 3:
        return "get";
      default:
        return "PO\x01ST";
    }
  }
  std::string manyHeaders() {
    std::string s = head("GET", path());
    // On both sides of the header cap.
    std::size_t n = 50 + below(750);
    for (std::size_t i = 0; i < n; ++i) s += "X-" + std::to_string(i) + ": " + kFill + "\r\n";
    return s + "\r\n";
  }

  std::mt19937 rng_;
  std::string host_;
};

enum class Outcome { Answered, Closed, Garbled, Unanswered, Refused };

struct MalformedResult {
  Outcome outcome = Outcome::Unanswered;
  int status = 0;  // of the first reply when answered
};

// Sends the bytes, ends the sending side (so a cut request is seen as cut,
// without waiting for a deadline) and reads until the server closes.
inline MalformedResult sendMalformed(int port, const std::string& bytes,
                                     std::chrono::milliseconds limit) {
  RawConn c(port);
  if (!c.connected()) return {Outcome::Refused, 0};
  c.send(bytes);  // may fail once the server answered early and closed
  c.endSending();
  std::string got = c.readUntilClosed(limit);
  bool closed = c.closedWithin(std::chrono::milliseconds(0));
  bool statusLine = got.size() >= 12 && got.starts_with("HTTP/1.1 ") &&
                    std::isdigit(static_cast<unsigned char>(got[9])) &&
                    std::isdigit(static_cast<unsigned char>(got[10])) &&
                    std::isdigit(static_cast<unsigned char>(got[11]));
  MalformedResult r;
  if (statusLine) {
    r.outcome = Outcome::Answered;
    r.status = std::stoi(got.substr(9, 3));
  } else if (!closed) {
    r.outcome = Outcome::Unanswered;
  } else {
    r.outcome = got.empty() ? Outcome::Closed : Outcome::Garbled;
  }
  return r;
}

}  // namespace pemra::test
