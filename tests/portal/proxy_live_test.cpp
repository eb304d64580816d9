// The chosen proxy is really used by this build's back end: a stand-in proxy
// on loopback records the request line it is sent and answers it.
#include <utility>  // before Asio, whose awaitable.hpp needs std::exchange

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio.hpp>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/https.h"
#include "portal/portal_client.h"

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

}  // namespace
}  // namespace pemra
