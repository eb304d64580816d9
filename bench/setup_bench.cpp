// Loopback throughput of the settings server against a minimal server that
// answers "ok" on the same machinery (one serving thread, keep-alive), both
// loaded by wrk with the same connections in the same run. Prints
// setup.alive.ratio and setup.settings.ratio (requests per second of the
// settings server over the minimal one's) and setup.alive.p99_ms.
#include <utility>  // before Asio, whose awaitable.hpp needs std::exchange

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "context/app.h"
#include "net/http_probe.h"
#include "platform/fake/fake_platform.h"
#include "setup/setup_server.h"
#include "support/figures.h"

namespace pemra {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr int kConnections = 16;
constexpr int kWrkThreads = 2;
constexpr int kSeconds = 2;
constexpr int kRounds = 2;

// The reference: accept, read a request, answer "ok", read the next.
class MinimalServer {
 public:
  MinimalServer() : acceptor_(ioc_, {asio::ip::make_address_v4("127.0.0.1"), 0}) {
    accept();
    thread_ = std::thread([this] { ioc_.run(); });
  }
  ~MinimalServer() {
    ioc_.stop();
    thread_.join();
  }
  int port() const { return acceptor_.local_endpoint().port(); }

 private:
  struct Session : std::enable_shared_from_this<Session> {
    explicit Session(tcp::socket s) : stream(std::move(s)) {}
    void read() {
      req = {};
      http::async_read(
          stream, buffer, req, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return;
            self->res = {http::status::ok, self->req.version()};
            self->res.set(http::field::content_type, "text/plain");
            self->res.body() = "ok";
            self->res.prepare_payload();
            self->res.keep_alive(self->req.keep_alive());
            http::async_write(self->stream, self->res, [self](beast::error_code ec2, std::size_t) {
              if (!ec2 && self->res.keep_alive()) self->read();
            });
          });
    }
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    http::request<http::string_body> req;
    http::response<http::string_body> res;
  };
  void accept() {
    acceptor_.async_accept([this](beast::error_code ec, tcp::socket s) {
      if (!ec) std::make_shared<Session>(std::move(s))->read();
      accept();
    });
  }
  asio::io_context ioc_{1};
  tcp::acceptor acceptor_;
  std::thread thread_;
};

struct WrkResult {
  double rps = 0;
  double p99ms = 0;
};

double toMs(double v, const std::string& unit) {
  if (unit == "us") return v / 1000;
  if (unit == "s") return v * 1000;
  return v;
}

WrkResult wrk(int port, const std::string& path) {
  std::string cmd = "wrk --latency -t" + std::to_string(kWrkThreads) + " -c" +
                    std::to_string(kConnections) + " -d" + std::to_string(kSeconds) +
                    "s http://127.0.0.1:" + std::to_string(port) + path + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) bench::fail("cannot start wrk");
  std::string out;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  if (pclose(p) != 0) bench::fail("wrk failed (is it installed?):\n" + out);
  WrkResult r;
  std::smatch m;
  if (std::regex_search(out, m, std::regex(R"(Requests/sec:\s+([0-9.]+))")))
    r.rps = std::stod(m[1]);
  if (std::regex_search(out, m, std::regex(R"(99%\s+([0-9.]+)(us|ms|s))")))
    r.p99ms = toMs(std::stod(m[1]), m[2]);
  if (r.rps <= 0) bench::fail("no throughput in wrk's output:\n" + out);
  if (std::regex_search(out, m, std::regex(R"(Non-2xx or 3xx responses:\s+(\d+))")))
    bench::fail(path + ": " + std::string(m[1]) + " replies were not 200");
  return r;
}

void checkSame(int pemraPort, int minimalPort) {
  for (auto [port, path] :
       {std::pair{pemraPort, "/__alive"}, {pemraPort, "/settings"}, {minimalPort, "/"}}) {
    auto status = probeLoopback(port, {"GET", path, "", ""}, std::chrono::seconds(5));
    if (!status || *status != 200) bench::fail(std::string("no 200 from ") + path);
  }
}

}  // namespace
}  // namespace pemra

int main() {
  using namespace pemra;
  fake::FakePlatform fake;
  App app(fake.platform);
  app.setup.portFirst = app.setup.portLast = 0;
  int port = startSetupServer(app);
  if (port == 0) bench::fail("the settings server did not start");
  MinimalServer minimal;
  checkSame(port, minimal.port());

  double bestMin = 0, bestAlive = 0, bestSettings = 0, p99 = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    bestMin = std::max(bestMin, wrk(minimal.port(), "/").rps);
    WrkResult alive = wrk(port, "/__alive");
    bestAlive = std::max(bestAlive, alive.rps);
    p99 = std::min(p99, alive.p99ms);
    bestSettings = std::max(bestSettings, wrk(port, "/settings").rps);
  }
  // At least half the minimal server's throughput on both routes.
  bench::printFigure("setup.alive.ratio", bestAlive / bestMin, "x", bench::Target::atLeast(0.5));
  bench::printFigure("setup.settings.ratio", bestSettings / bestMin, "x",
                     bench::Target::atLeast(0.5));
  bench::printFigure("setup.alive.p99_ms", p99, "ms");
  bench::printFigure("setup.minimal.rps", bestMin, "req/s",
                     bench::Target::none("the reference of the two ratios"));
  return bench::exitStatus();
}
