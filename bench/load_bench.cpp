// The settings server under load, with the product's limits. The server runs
// in a child process of its own over the test back end, so its resident
// memory is the server's alone. Three runs, each with its targets:
//  - wrk for 60 s on "/", "/__alive" and "/settings" in turn, after a 10 s
//    warm-up: no socket error and no reply but 200 (load.wrk.errors 0), and
//    resident memory at the end within 10% of the memory after the warm-up
//    (load.rss_growth_pct <= 10);
//  - 200 slow clients sending their headers a byte every 100 ms, and coming
//    back when dropped, while the page is asked for every 100 ms: every
//    answer within a second (load.slow200.answer_ms < 1000, failed 0);
//  - 10,000 malformed requests, each on a connection of its own: every one
//    answered (never 5xx) or closed (load.malformed.unanswered 0), and the
//    routes still answer afterwards (load.malformed.healthy 1).
// Prints "FIGURE VALUE UNIT" lines; ends with 1 when a target is missed.
#include <sys/wait.h>
#include <unistd.h>

#include <utility>  // before Asio, whose awaitable.hpp needs std::exchange

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "context/app.h"
#include "net/http_probe.h"
#include "platform/fake/fake_platform.h"
#include "setup/malformed_requests.h"
#include "setup/setup_server.h"
#include "support/figures.h"

namespace pemra {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kWrkThreads = 2;
constexpr int kWrkConnections = 32;  // below the server's cap of 64
constexpr int kWarmupSeconds = 10;
constexpr int kLoadSeconds = 60;
constexpr double kMaxRssGrowthPct = 10;
constexpr int kSlowClients = 200;
constexpr auto kSlowByteEvery = 100ms;
constexpr auto kSlowRun = 15s;  // three of the server's 5 s header deadlines
constexpr auto kProbeEvery = 100ms;
constexpr double kMaxAnswerMs = 1000;
constexpr std::size_t kMalformed = 10000;

bool missed = false;

void target(bool met, const std::string& what) {
  if (met) return;
  std::fprintf(stderr, "target missed: %s\n", what.c_str());
  missed = true;
}

// ---- the server's process ----

[[noreturn]] void serve(int portOut, int stopIn) {
  fake::FakePlatform fake;
  App app(fake.platform);
  app.setup.portFirst = app.setup.portLast = 0;
  int port = startSetupServer(app);
  if (write(portOut, &port, sizeof port) != sizeof port) _exit(1);
  char c;
  while (read(stopIn, &c, 1) > 0) {
  }  // until the benchmark closes its end
  _exit(0);
}

struct ServerProcess {
  pid_t pid = -1;
  int port = 0;
  int stopOut = -1;

  ~ServerProcess() {
    if (stopOut >= 0) close(stopOut);
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
};

// Forks before the benchmark starts any thread.
void startServer(ServerProcess& s) {
  int portPipe[2], stopPipe[2];
  if (pipe(portPipe) != 0 || pipe(stopPipe) != 0) bench::fail("no pipe");
  s.pid = fork();
  if (s.pid < 0) bench::fail("no fork");
  if (s.pid == 0) {
    close(portPipe[0]);
    close(stopPipe[1]);
    serve(portPipe[1], stopPipe[0]);
  }
  close(portPipe[1]);
  close(stopPipe[0]);
  s.stopOut = stopPipe[1];
  if (read(portPipe[0], &s.port, sizeof s.port) != sizeof s.port || s.port == 0)
    bench::fail("the settings server did not start");
  close(portPipe[0]);
}

double rssMb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024;
  bench::fail("no VmRSS for the server");
}

bool routesAnswer(int port) {
  for (const char* path : {"/", "/__alive", "/settings"}) {
    auto status = probeLoopback(port, {"GET", path, "", ""}, 5s);
    if (!status || *status != 200) return false;
  }
  return true;
}

// ---- wrk ----

struct WrkResult {
  double rps = 0;
  double requests = 0;
  double errors = 0;  // socket errors and replies other than 2xx or 3xx
  double p50ms = 0, p99ms = 0;
};

double toMs(double v, const std::string& unit) {
  if (unit == "us") return v / 1000;
  if (unit == "s") return v * 1000;
  return v;
}

double match(const std::string& out, const char* pattern, int group = 1) {
  std::smatch m;
  if (!std::regex_search(out, m, std::regex(pattern))) return 0;
  return std::stod(m[group]);
}

WrkResult wrk(int port, int seconds) {
  char script[] = "/tmp/pemra_load_XXXXXX.lua";
  int fd = mkstemps(script, 4);
  if (fd < 0) bench::fail("no temporary file for wrk's script");
  // The three pages in turn on every connection.
  std::string lua =
      "local paths = {\"/\", \"/__alive\", \"/settings\"}\n"
      "local n = 0\n"
      "request = function()\n"
      "  n = n % #paths + 1\n"
      "  return wrk.format(\"GET\", paths[n])\n"
      "end\n";
  bool written = write(fd, lua.data(), lua.size()) == static_cast<ssize_t>(lua.size());
  close(fd);
  if (!written) bench::fail("cannot write wrk's script");
  std::string cmd = "wrk --latency -t" + std::to_string(kWrkThreads) + " -c" +
                    std::to_string(kWrkConnections) + " -d" + std::to_string(seconds) + "s -s " +
                    script + " http://127.0.0.1:" + std::to_string(port) + "/ 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) bench::fail("cannot start wrk");
  std::string out;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  int rc = pclose(p);
  unlink(script);
  if (rc != 0) bench::fail("wrk failed (is it installed?):\n" + out);
  WrkResult r;
  r.rps = match(out, R"(Requests/sec:\s+([0-9.]+))");
  r.requests = match(out, R"((\d+) requests in)");
  std::smatch m;
  if (std::regex_search(out, m,
                        std::regex(R"(Socket errors: connect (\d+), read (\d+), write (\d+), )"
                                   R"(timeout (\d+))")))
    for (int i = 1; i <= 4; ++i) r.errors += std::stod(m[i]);
  r.errors += match(out, R"(Non-2xx or 3xx responses:\s+(\d+))");
  if (std::regex_search(out, m, std::regex(R"(50%\s+([0-9.]+)(us|ms|s))")))
    r.p50ms = toMs(std::stod(m[1]), m[2]);
  if (std::regex_search(out, m, std::regex(R"(99%\s+([0-9.]+)(us|ms|s))")))
    r.p99ms = toMs(std::stod(m[1]), m[2]);
  if (r.rps <= 0) bench::fail("no throughput in wrk's output:\n" + out);
  return r;
}

void wrkRun(const ServerProcess& server) {
  wrk(server.port, kWarmupSeconds);
  double warm = rssMb(server.pid);
  WrkResult r = wrk(server.port, kLoadSeconds);
  double end = rssMb(server.pid);
  double growth = (end - warm) / warm * 100;
  bench::printFigure("load.wrk.requests_per_s", r.rps, "req/s");
  bench::printFigure("load.wrk.requests", r.requests, "requests");
  bench::printFigure("load.wrk.errors", r.errors, "errors", bench::Target::atMost(0));
  bench::printFigure("load.wrk.p50_ms", r.p50ms, "ms");
  bench::printFigure("load.wrk.p99_ms", r.p99ms, "ms");
  bench::printFigure("load.rss_mb.warm", warm, "MB");
  bench::printFigure("load.rss_mb.end", end, "MB");
  bench::printFigure("load.rss_growth_pct", growth, "%", bench::Target::atMost(kMaxRssGrowthPct));
  target(r.errors == 0, "load.wrk.errors must be 0");
  target(growth <= kMaxRssGrowthPct, "load.rss_growth_pct must be at most 10");
}

// ---- slow clients ----

// Sends its header a byte per tick and never finishes it; once the server
// drops it (the cap or the header deadline) it connects again.
class SlowClient {
 public:
  SlowClient(asio::io_context& ioc, int port, Clock::duration offset)
      : sock_(ioc), timer_(ioc), port_(port) {
    head_ = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
            "\r\nUser-Agent: slow\r\nX-Pad: " + std::string(4096, 'a');
    timer_.expires_after(offset);
    timer_.async_wait([this](boost::system::error_code ec) { tick(ec); });
  }
  bool open() {
    if (!sock_.is_open()) return false;
    char b;
    boost::system::error_code ec;
    sock_.read_some(asio::buffer(&b, 1), ec);
    return ec == asio::error::would_block;
  }
  int connects = 0;
  int drops = 0;

 private:
  void tick(boost::system::error_code ec) {
    if (ec) return;
    if (sock_.is_open() && !open()) {
      ++drops;
      sock_.close();
    } else if (!sock_.is_open()) {
      boost::system::error_code cec;
      sock_.connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port_)},
                    cec);
      if (cec) {
        sock_.close();
      } else {
        ++connects;
        sock_.non_blocking(true);
        sent_ = 0;
      }
    } else if (sent_ < head_.size()) {
      boost::system::error_code wec;
      sent_ += sock_.write_some(asio::buffer(&head_[sent_], 1), wec);
    }
    timer_.expires_after(kSlowByteEvery);
    timer_.async_wait([this](boost::system::error_code e) { tick(e); });
  }

  tcp::socket sock_;
  asio::steady_timer timer_;
  int port_;
  std::string head_;
  std::size_t sent_ = 0;
};

void slowRun(const ServerProcess& server) {
  asio::io_context ioc;
  std::vector<std::unique_ptr<SlowClient>> clients;
  for (int i = 0; i < kSlowClients; ++i)
    clients.push_back(
        std::make_unique<SlowClient>(ioc, server.port, kSlowByteEvery * i / kSlowClients));
  auto work = asio::make_work_guard(ioc);
  std::thread io([&] { ioc.run(); });

  std::this_thread::sleep_for(1s);  // every client connected once
  std::vector<double> answers;
  int failed = 0;
  auto end = Clock::now() + kSlowRun;
  while (Clock::now() < end) {
    auto start = Clock::now();
    auto status = probeLoopback(server.port, {"GET", "/", "", ""}, 5s);
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!status || *status != 200) ++failed;
    answers.push_back(ms);
    std::this_thread::sleep_for(kProbeEvery);
  }
  int held = 0, connects = 0, drops = 0;
  asio::post(ioc, [&] {
    for (auto& c : clients) {
      held += c->open();
      connects += c->connects;
      drops += c->drops;
    }
    work.reset();
    ioc.stop();
  });
  io.join();

  std::sort(answers.begin(), answers.end());
  double worst = answers.empty() ? 0 : answers.back();
  double median = answers.empty() ? 0 : answers[answers.size() / 2];
  bench::printFigure("load.slow200.answer_ms", worst, "ms", bench::Target::below(kMaxAnswerMs));
  bench::printFigure("load.slow200.answer_p50_ms", median, "ms");
  bench::printFigure("load.slow200.pages", static_cast<double>(answers.size()), "requests");
  bench::printFigure("load.slow200.failed", failed, "requests", bench::Target::atMost(0));
  bench::printFigure("load.slow200.held", held, "connections");
  bench::printFigure("load.slow200.connects", connects, "connections");
  bench::printFigure("load.slow200.drops", drops, "connections");
  target(!answers.empty() && worst < kMaxAnswerMs, "load.slow200.answer_ms must be under 1000");
  target(failed == 0, "load.slow200.failed must be 0");
}

// ---- malformed requests ----

void malformedRun(const ServerProcess& server) {
  using test::Outcome;
  test::MalformedRequests gen(20261220, "127.0.0.1:" + std::to_string(server.port));
  std::vector<test::MalformedRequest> all;
  for (std::size_t i = 0; i < kMalformed; ++i) all.push_back(gen.next());
  std::vector<test::MalformedResult> results(kMalformed);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (std::size_t i = t; i < kMalformed; i += 4)
        results[i] = test::sendMalformed(server.port, all[i].bytes, 10s);
    });
  for (auto& t : threads) t.join();
  double answered = 0, closed = 0, unanswered = 0, serverErrors = 0;
  for (auto& r : results) {
    if (r.outcome == Outcome::Answered) {
      ++answered;
      serverErrors += r.status >= 500;
    } else if (r.outcome == Outcome::Closed) {
      ++closed;
    } else {
      ++unanswered;
    }
  }
  bool healthy = routesAnswer(server.port);
  bench::printFigure("load.malformed.requests", static_cast<double>(kMalformed), "requests");
  bench::printFigure("load.malformed.answered", answered, "requests");
  bench::printFigure("load.malformed.closed", closed, "requests");
  bench::printFigure("load.malformed.unanswered", unanswered, "requests", bench::Target::atMost(0));
  bench::printFigure("load.malformed.5xx", serverErrors, "requests", bench::Target::atMost(0));
  bench::printFigure("load.malformed.healthy", healthy, "bool", bench::Target::atLeast(1));
  target(unanswered == 0, "load.malformed.unanswered must be 0");
  target(serverErrors == 0, "load.malformed.5xx must be 0");
  target(healthy, "load.malformed.healthy must be 1");
}

}  // namespace
}  // namespace pemra

int main() {
  using namespace pemra;
  ServerProcess server;
  startServer(server);
  if (!routesAnswer(server.port)) bench::fail("the settings server does not answer");
  wrkRun(server);
  slowRun(server);
  malformedRun(server);
  bench::printFigure("load.rss_mb.after_all", rssMb(server.pid), "MB");
  return missed ? 1 : 0;
}
