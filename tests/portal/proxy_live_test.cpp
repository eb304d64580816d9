// The chosen proxy is really used by this build's back end: a stand-in proxy
// on loopback records the request line it is sent and answers it.
#include <utility>  // before Asio, whose awaitable.hpp needs std::exchange

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/https.h"
#include "portal/portal_client.h"
#include "portal/portal_fixture.h"
#include "support/env.h"

namespace pemra {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// Answers every connection with one canned reply and keeps the request heads.
class StandInProxy {
 public:
  explicit StandInProxy(std::string reply)
      : reply_(std::move(reply)), acceptor_(ioc_, {asio::ip::make_address_v4("127.0.0.1"), 0}) {
    thread_ = std::thread([this] { serve(); });
  }
  ~StandInProxy() {
    stop_ = true;
    boost::system::error_code ec;
    tcp::socket wake(ioc_);
    wake.connect({asio::ip::make_address_v4("127.0.0.1"), port()}, ec);
    thread_.join();
  }
  unsigned short port() const { return acceptor_.local_endpoint().port(); }
  std::vector<std::string> heads() const {
    std::lock_guard lk(mu_);
    return heads_;
  }

 private:
  void serve() {
    while (!stop_) {
      boost::system::error_code ec;
      tcp::socket s(ioc_);
      acceptor_.accept(s, ec);
      if (ec || stop_) return;
      std::string head;
      asio::read_until(s, asio::dynamic_buffer(head), "\r\n\r\n", ec);
      {
        std::lock_guard lk(mu_);
        heads_.push_back(head.substr(0, head.find("\r\n\r\n")));
      }
      asio::write(s, asio::buffer(reply_), ec);
      s.shutdown(tcp::socket::shutdown_both, ec);
    }
  }

  std::string reply_;
  asio::io_context ioc_;
  tcp::acceptor acceptor_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::vector<std::string> heads_;
  std::thread thread_;
};

// A SOCKS5 proxy that asks for a user name and password, keeps them and the
// address it is asked to connect to, and then answers the tunnelled HTTP
// request itself.
class StandInSocks {
 public:
  struct Seen {
    std::string user, password, target, requestLine;
  };
  StandInSocks() : acceptor_(ioc_, {asio::ip::make_address_v4("127.0.0.1"), 0}) {
    thread_ = std::thread([this] { serve(); });
  }
  ~StandInSocks() {
    stop_ = true;
    boost::system::error_code ec;
    tcp::socket wake(ioc_);
    wake.connect({asio::ip::make_address_v4("127.0.0.1"), port()}, ec);
    thread_.join();
  }
  unsigned short port() const { return acceptor_.local_endpoint().port(); }
  std::vector<Seen> seen() const {
    std::lock_guard lk(mu_);
    return seen_;
  }

 private:
  void serve() {
    while (!stop_) {
      boost::system::error_code ec;
      tcp::socket s(ioc_);
      acceptor_.accept(s, ec);
      if (ec || stop_) return;
      handshake(s);
      s.shutdown(tcp::socket::shutdown_both, ec);
    }
  }
  static std::string take(tcp::socket& s, std::size_t n, boost::system::error_code& ec) {
    std::string out(n, '\0');
    if (n > 0) asio::read(s, asio::buffer(out), ec);
    return ec ? std::string() : out;
  }
  // Kept before the reply goes out, so that the client sees it once answered.
  bool handshake(tcp::socket& s) {
    Seen got;
    boost::system::error_code ec;
    std::string hello = take(s, 2, ec);
    if (ec || hello[0] != 5) return false;
    std::string methods = take(s, static_cast<unsigned char>(hello[1]), ec);
    bool password = methods.find('\x02') != std::string::npos;
    asio::write(s, asio::buffer(std::string{5, password ? '\x02' : '\xff'}), ec);
    if (ec || !password) return false;
    std::string head = take(s, 2, ec);
    if (ec) return false;
    got.user = take(s, static_cast<unsigned char>(head[1]), ec);
    std::string plen = take(s, 1, ec);
    if (ec) return false;
    got.password = take(s, static_cast<unsigned char>(plen[0]), ec);
    asio::write(s, asio::buffer(std::string{1, 0}), ec);
    std::string req = take(s, 4, ec);
    if (ec || req[1] != 1) return false;
    if (req[3] == 1) {
      std::string a = take(s, 4, ec);
      if (ec) return false;
      got.target =
          asio::ip::address_v4({static_cast<unsigned char>(a[0]), static_cast<unsigned char>(a[1]),
                                static_cast<unsigned char>(a[2]), static_cast<unsigned char>(a[3])})
              .to_string();
    } else if (req[3] == 3) {
      std::string len = take(s, 1, ec);
      if (ec) return false;
      got.target = take(s, static_cast<unsigned char>(len[0]), ec);
    } else {
      return false;
    }
    std::string port = take(s, 2, ec);
    if (ec) return false;
    got.target += ":" + std::to_string(static_cast<unsigned char>(port[0]) * 256 +
                                       static_cast<unsigned char>(port[1]));
    asio::write(s, asio::buffer(std::string{5, 0, 0, 1, 0, 0, 0, 0, 0, 0}), ec);
    std::string http;
    asio::read_until(s, asio::dynamic_buffer(http), "\r\n\r\n", ec);
    if (ec) return false;
    got.requestLine = http.substr(0, http.find("\r\n"));
    {
      std::lock_guard lk(mu_);
      seen_.push_back(got);
    }
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nsocks";
    asio::write(s, asio::buffer(reply), ec);
    return true;
  }

  asio::io_context ioc_;
  tcp::acceptor acceptor_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::vector<Seen> seen_;
  std::thread thread_;
};

bool offers(const platform::Https& https, const std::string& scheme) {
  auto s = https.proxySchemes();
  return std::find(s.begin(), s.end(), scheme) != s.end();
}

std::string proxyAt(const StandInProxy& p) {
  return "http://127.0.0.1:" + std::to_string(p.port());
}

TEST(ProxyLive, PlainHttpGoesToTheProxyInFullForm) {
  StandInProxy proxy("HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\nproxied");
  auto https = platform::makeNativeHttps();
  PortalClient client(https.get(), {"", proxyAt(proxy), ""});
  auto r = client.get("http://portal.example.edu/portal/x", {}, 100);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->body, "proxied");
  auto heads = proxy.heads();
  ASSERT_EQ(heads.size(), 1u);
  // The absolute form, with or without the scheme's own port.
  EXPECT_TRUE(heads[0].starts_with("GET http://portal.example.edu/portal/x HTTP/1.1\r\n") ||
              heads[0].starts_with("GET http://portal.example.edu:80/portal/x HTTP/1.1\r\n"))
      << heads[0];
}

TEST(ProxyLive, HttpsAsksTheProxyForATunnel) {
  StandInProxy proxy("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  auto https = platform::makeNativeHttps();
  PortalClient client(https.get(), {proxyAt(proxy), "", ""});
  client.deadline = std::chrono::seconds(10);
  auto r = client.get("https://portal.example.edu/portal/x", {}, 100);
  // A refused tunnel: no reply from the portal came through.
  EXPECT_TRUE(!r || r->status == 403) << (r ? r->body : r.error());
  auto heads = proxy.heads();
  ASSERT_FALSE(heads.empty());
  EXPECT_TRUE(heads[0].starts_with("CONNECT portal.example.edu:443 HTTP/1.")) << heads[0];
}

TEST(ProxyLive, NoProxyGoesDirect) {
  StandInProxy proxy("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  auto https = platform::makeNativeHttps();
  PortalClient client(https.get(), {proxyAt(proxy), proxyAt(proxy), "example.edu"});
  client.deadline = std::chrono::seconds(5);
  // Direct, so the name (which exists nowhere) fails to resolve.
  auto r = client.get("http://portal.example.edu/portal/x", {}, 100);
  EXPECT_FALSE(r);
  EXPECT_TRUE(proxy.heads().empty());
}

TEST(ProxyLive, TheBackEndNamesTheSchemesItSpeaks) {
  auto https = platform::makeNativeHttps();
  std::vector<std::string> want{"http"};
  if (!test::windowsBuild()) want = {"http", "https", "socks5", "socks5h"};
  EXPECT_EQ(https->proxySchemes(), want);
}

// The simulator stands in for an https proxy: it takes a request in absolute
// form over TLS, so a recorded request proves the TLS leg and its credentials.
TEST(ProxyLive, AnHttpsProxyIsSpokenToOverTLSWithItsCredentials) {
  test::SimNamespace sim(test::currentTestName());
  sim.script({{"routes", {{"GET /portal/x", {{"body", "via https proxy"}}}}}});
  auto https = platform::makeNativeHttps();
  std::string proxy = "https://localhost:" + std::to_string(sim.port());
  PortalClient client(https.get(),
                      {"", "https://user:p%40ss@localhost:" + std::to_string(sim.port()), ""});
  auto r = client.get("http://portal.example.edu/" + sim.name() + "/portal/x", {}, 100);
  if (!offers(*https, "https")) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "不支持的代理协议 https：" + proxy);
    EXPECT_TRUE(sim.requests().empty());
    return;
  }
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->body, "via https proxy");
  auto reqs = sim.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["scheme"], "https");
  EXPECT_EQ(reqs[0]["path"], "/portal/x");
  EXPECT_EQ(reqs[0]["headers"].value("Proxy-Authorization", ""), "Basic dXNlcjpwQHNz");
}

TEST(ProxyLive, SocksProxiesGetTheirCredentialsAndTheTarget) {
  struct Case {
    std::string scheme, url, target, requestLine;
  } cases[] = {
      // socks5h hands the name to the proxy; socks5 resolves it here (an
      // address needs no lookup, so the case runs without a name service).
      {"socks5h", "http://portal.example.edu/portal/x", "portal.example.edu:80",
       "GET /portal/x HTTP/1.1"},
      {"socks5", "http://192.0.2.10:8080/portal/y", "192.0.2.10:8080", "GET /portal/y HTTP/1.1"},
  };
  auto https = platform::makeNativeHttps();
  for (const auto& c : cases) {
    StandInSocks socks;
    std::string proxy = c.scheme + "://localhost:" + std::to_string(socks.port());
    PortalClient client(
        https.get(),
        {"", c.scheme + "://user:p%40ss@localhost:" + std::to_string(socks.port()), ""});
    client.deadline = std::chrono::seconds(10);
    auto r = client.get(c.url, {}, 100);
    if (!offers(*https, c.scheme)) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), "不支持的代理协议 " + c.scheme + "：" + proxy);
      EXPECT_TRUE(socks.seen().empty());
      continue;
    }
    ASSERT_TRUE(r) << c.scheme << ": " << r.error();
    EXPECT_EQ(r->body, "socks");
    auto seen = socks.seen();
    ASSERT_EQ(seen.size(), 1u) << c.scheme;
    EXPECT_EQ(seen[0].user, "user");
    EXPECT_EQ(seen[0].password, "p@ss");
    EXPECT_EQ(seen[0].target, c.target) << c.scheme;
    EXPECT_EQ(seen[0].requestLine, c.requestLine) << c.scheme;
  }
}

}  // namespace
}  // namespace pemra
