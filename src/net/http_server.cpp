#include "net/http_server.h"

#include <atomic>
#include <deque>
#include <map>
#include <utility>  // before Asio, whose awaitable.hpp needs std::exchange

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include "app/log.h"
#include "net/http_exchange.h"

namespace pemra {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using beast::error_code;
// Everything runs on the one io_context's thread, so the sockets, timers and
// streams name its executor type instead of the type-erased default, which
// would instantiate every composed operation over a polymorphic executor.
using Executor = asio::io_context::executor_type;
using Socket = asio::basic_stream_socket<tcp, Executor>;
using Stream = beast::basic_stream<tcp, Executor>;

// A closed connection drains what the client still sends for this long, so
// that an early reply (413) is read before the socket goes away.
constexpr std::chrono::milliseconds kLingerFor{500};
constexpr std::size_t kLingerBytes = 256 * 1024;
// Pause before accepting again after the system ran out of sockets.
constexpr std::chrono::milliseconds kAcceptRetry{50};

bool retryableAccept(const error_code& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
         ec == asio::error::no_memory || ec == asio::error::connection_aborted ||
         ec == asio::error::connection_reset || ec == asio::error::try_again;
}

}  // namespace

class Session;

struct HttpServer::Impl {
  asio::io_context ioc{1};  // first: destroyed last, after everything that uses it
  asio::basic_socket_acceptor<tcp, Executor> acceptor{ioc};
  asio::basic_waitable_timer<std::chrono::steady_clock,
                             asio::wait_traits<std::chrono::steady_clock>, Executor>
      acceptRetry{ioc};
  HttpRoutes routes;
  HttpLimits limits;
  std::function<void(std::string)> onFailure;
  std::thread serveThread;
  std::atomic<bool> closing{false};
  std::list<std::weak_ptr<Session>> sessions;  // oldest first; serving thread only

  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex workMu;
  std::list<Worker> workers;

  // Connections waiting for the peer check (serving thread only), and the
  // check's own thread with its queue. The thread runs only while checks are
  // queued: an idle settings server holds no thread for them.
  PeerCheckFn peerCheck;
  std::map<std::uint64_t, Socket> checking;
  std::uint64_t lastCheck = 0;
  std::thread checkThread;
  std::mutex checkMu;
  std::deque<std::pair<std::uint64_t, platform::LoopbackPeer>> checkQueue;
  bool checkRunning = false;
  bool checkStop = false;
  // Each kind of refusal is logged once per server, not once per connection.
  bool loggedOtherUser = false, loggedUnchecked = false;

  void accept();
  void arrive(Socket socket);
  void runChecks();
  platform::PeerVerdict lookUp(const platform::LoopbackPeer& peer);
  void decided(std::uint64_t id, const platform::PeerVerdict& verdict);
  void admit(Socket socket);
  void runWorker(std::function<void()> work);
  void joinWorkers();
};

// One connection: read a request, answer it, and read the next while the
// client keeps the connection open. Runs on the serving thread only; the
// blocking handler's reply comes back to it by a post.
class Session : public std::enable_shared_from_this<Session> {
 public:
  enum class Phase { Header, Body, Handling, Writing, Closing };

  Session(HttpServer::Impl& srv, Socket socket)
      : srv_(srv), stream_(std::move(socket)), buffer_(http_exchange::bufferLimit(srv.limits)) {}

  Phase phase() const { return phase_; }
  void start() { readHeader(); }
  void drop() {
    error_code ec;
    stream_.socket().close(ec);
  }

 private:
  void readHeader() {
    phase_ = Phase::Header;
    parser_.emplace();
    http_exchange::prepare(*parser_, srv_.limits);
    stream_.expires_after(srv_.limits.readHeader);
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](error_code ec, std::size_t) { self->onHeader(ec); });
  }

  void onHeader(error_code ec) {
    if (ec) return failed(ec);
    if (auto early = http_exchange::headerFailure(*parser_, srv_.limits))
      return replyAndClose(std::move(*early));
    if (parser_->is_done()) return dispatch();
    phase_ = Phase::Body;
    stream_.expires_after(srv_.limits.readBody);
    if (http_exchange::expectsContinue(*parser_)) {
      // The client waits for this before it sends the body.
      wire_ = http_exchange::wireBytes(http_exchange::continueResponse());
      return asio::async_write(stream_, asio::buffer(wire_),
                               [self = shared_from_this()](error_code ec2, std::size_t) {
                                 if (ec2) return self->drop();
                                 self->readBody();
                               });
    }
    readBody();
  }

  void readBody() {
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](error_code ec2, std::size_t) { self->onBody(ec2); });
  }

  void onBody(error_code ec) {
    if (ec) return failed(ec);
    dispatch();
  }

  void failed(error_code ec) {
    if (auto reply = http_exchange::readFailure(ec)) return replyAndClose(std::move(*reply));
    drop();
  }

  void dispatch() {
    auto& req = parser_->get();
    keepAlive_ = req.keep_alive();
    head_ = req.method() == http::verb::head;
    HttpRequest r = http_exchange::toRequest(req, localPort());
    phase_ = Phase::Handling;
    stream_.expires_never();

    HttpServer::Impl& srv = srv_;
    if (srv.routes.blocking && srv.routes.blocking(r)) {
      srv.runWorker([&srv, self = shared_from_this(), r = std::move(r)] {
        HttpReply reply = http_exchange::handle(srv.routes, r);
        asio::post(srv.ioc,
                   [self, reply = std::move(reply)]() mutable { self->write(std::move(reply)); });
      });
    } else {
      write(http_exchange::handle(srv.routes, r));
    }
  }

  // The port this connection reached: the routes tell their own page's origin by it.
  int localPort() {
    error_code ec;
    auto ep = stream_.socket().local_endpoint(ec);
    return ec ? 0 : ep.port();
  }

  void replyAndClose(HttpReply reply) {
    keepAlive_ = false;
    head_ = false;
    write(std::move(reply));
  }

  void write(HttpReply reply) {
    http_exchange::Response res;
    http_exchange::toResponse(srv_.routes, std::move(reply), keepAlive_, head_, res);
    wire_ = http_exchange::wireBytes(res);
    phase_ = Phase::Writing;
    stream_.expires_after(srv_.limits.write);
    asio::async_write(stream_, asio::buffer(wire_),
                      [self = shared_from_this()](error_code ec, std::size_t) {
                        if (ec) return self->drop();
                        if (self->keepAlive_) return self->readHeader();
                        self->linger();
                      });
  }

  // Half-close, then read and throw away what is still coming, briefly.
  void linger() {
    phase_ = Phase::Closing;
    error_code ec;
    stream_.socket().shutdown(Socket::shutdown_send, ec);
    stream_.expires_after(kLingerFor);
    drain();
  }

  void drain() {
    stream_.async_read_some(asio::buffer(scratch_),
                            [self = shared_from_this()](error_code ec, std::size_t n) {
                              self->drained_ += n;
                              if (ec || self->drained_ > kLingerBytes) return self->drop();
                              self->drain();
                            });
  }

  HttpServer::Impl& srv_;
  Stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::string wire_;  // the reply being written
  std::array<char, 4096> scratch_{};
  std::size_t drained_ = 0;
  bool keepAlive_ = false;
  bool head_ = false;
  Phase phase_ = Phase::Header;
};

void HttpServer::Impl::accept() {
  acceptor.async_accept(ioc, [this](error_code ec, Socket socket) {
    if (closing) return;
    if (!ec) {
      arrive(std::move(socket));
      return accept();
    }
    if (retryableAccept(ec)) {
      acceptRetry.expires_after(kAcceptRetry);
      acceptRetry.async_wait([this](error_code) {
        if (!closing) accept();
      });
      return;
    }
    if (onFailure) onFailure(ec.message());
  });
}

namespace {

platform::Endpoint4 endpointOf(const tcp::endpoint& ep) {
  platform::Endpoint4 e;
  auto bytes = ep.address().to_v4().to_bytes();
  for (std::size_t i = 0; i < 4; ++i) e.address[i] = bytes[i];
  e.port = ep.port();
  return e;
}

}  // namespace

// A new connection waits, unread, until the peer check has decided on it.
void HttpServer::Impl::arrive(Socket socket) {
  if (!peerCheck) return admit(std::move(socket));
  error_code ec1, ec2;
  tcp::endpoint local = socket.local_endpoint(ec1), remote = socket.remote_endpoint(ec2);
  // Gone already, or not IPv4 (the listener takes nothing else): nothing to answer.
  if (ec1 || ec2 || !local.address().is_v4() || !remote.address().is_v4()) {
    socket.close(ec1);
    return;
  }
  // Under the same cap as the connections: the oldest waiting one makes room,
  // so a flood cannot keep a newcomer out. Its late verdict finds nothing.
  if (!checking.empty() && checking.size() >= limits.maxConnections)
    checking.erase(checking.begin());
  std::uint64_t id = ++lastCheck;
  checking.emplace(id, std::move(socket));
  std::lock_guard lk(checkMu);
  checkQueue.emplace_back(id, platform::LoopbackPeer{endpointOf(local), endpointOf(remote)});
  if (checkRunning || checkStop) return;
  checkRunning = true;
  // An earlier thread has let go of the lock for good: only its return is left.
  if (checkThread.joinable()) checkThread.join();
  checkThread = std::thread([this] { runChecks(); });
}

void HttpServer::Impl::runChecks() {
  for (;;) {
    std::pair<std::uint64_t, platform::LoopbackPeer> job;
    {
      std::lock_guard lk(checkMu);
      if (checkStop || checkQueue.empty()) {
        checkRunning = false;
        return;
      }
      job = checkQueue.front();
      checkQueue.pop_front();
    }
    platform::PeerVerdict verdict = lookUp(job.second);
    asio::post(ioc, [this, id = job.first, verdict] { decided(id, verdict); });
  }
}

// A connection that the tables do not list yet (the other side's row may come
// a moment after the accept) is looked up again, briefly; every failure refuses.
platform::PeerVerdict HttpServer::Impl::lookUp(const platform::LoopbackPeer& peer) {
  for (int look = 1;; ++look) {
    platform::PeerVerdict v;
    try {
      v = peerCheck(peer);
    } catch (const std::exception& e) {
      v = {platform::PeerOwner::Failed, e.what()};
    } catch (...) {
      v = {platform::PeerOwner::Failed, "unknown exception"};
    }
    if (v.owner != platform::PeerOwner::NotFound || look >= kPeerLooks || closing) return v;
    std::this_thread::sleep_for(kPeerLookAgain);
  }
}

void HttpServer::Impl::decided(std::uint64_t id, const platform::PeerVerdict& verdict) {
  auto it = checking.find(id);
  if (it == checking.end()) return;
  Socket socket = std::move(it->second);
  checking.erase(it);
  if (closing) return;
  if (verdict.owner == platform::PeerOwner::ThisUser) return admit(std::move(socket));
  switch (verdict.owner) {
    case platform::PeerOwner::OtherUser:
      if (!std::exchange(loggedOtherUser, true)) logf("设置页拒绝了另一个用户的连接");
      break;
    case platform::PeerOwner::NotFound:
    case platform::PeerOwner::Failed:
      if (!std::exchange(loggedUnchecked, true))
        logf("设置页无法确认连接来自本用户，已拒绝: %v",
             verdict.detail.empty() ? std::string("系统的连接表里没有这个连接") : verdict.detail);
      break;
    default:  // the other side has closed: nobody to tell
      break;
  }
  // Closed without a byte written: to another user's second instance this
  // port does not answer, and its search goes on to its own server.
  error_code ec;
  socket.close(ec);
}

// Makes room under the connection cap: first a connection that has not sent
// its request yet (idle, slow or lingering), then one still sending its body;
// a connection whose request is being answered is never dropped.
void HttpServer::Impl::admit(Socket socket) {
  sessions.remove_if([](const std::weak_ptr<Session>& w) { return w.expired(); });
  if (sessions.size() >= limits.maxConnections) {
    auto evict = [this](std::initializer_list<Session::Phase> phases) {
      for (auto it = sessions.begin(); it != sessions.end(); ++it) {
        auto s = it->lock();
        if (!s) continue;
        for (auto p : phases)
          if (s->phase() == p) {
            s->drop();
            sessions.erase(it);
            return true;
          }
      }
      return false;
    };
    if (!evict({Session::Phase::Header, Session::Phase::Closing}) &&
        !evict({Session::Phase::Body})) {
      error_code ec;
      socket.close(ec);
      return;
    }
  }
  auto session = std::make_shared<Session>(*this, std::move(socket));
  sessions.push_back(session);
  session->start();
}

void HttpServer::Impl::runWorker(std::function<void()> work) {
  std::lock_guard lk(workMu);
  for (auto it = workers.begin(); it != workers.end();) {
    if (*it->done) {
      it->thread.join();
      it = workers.erase(it);
    } else {
      ++it;
    }
  }
  auto done = std::make_shared<std::atomic<bool>>(false);
  workers.push_back({std::thread([work = std::move(work), done] {
                       work();
                       *done = true;
                     }),
                     done});
}

void HttpServer::Impl::joinWorkers() {
  std::list<Worker> all;
  {
    std::lock_guard lk(workMu);
    all.swap(workers);
  }
  for (auto& w : all) w.thread.join();
}

HttpServer::HttpServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::expected<std::unique_ptr<HttpServer>, std::string> HttpServer::listen(int port) {
  auto impl = std::make_unique<Impl>();
  error_code ec;
  tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
  impl->acceptor.open(ep.protocol(), ec);
  if (!ec) impl->acceptor.set_option(asio::socket_base::reuse_address(false), ec);
  if (!ec) impl->acceptor.bind(ep, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected(ec.message());
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(impl)));
}

HttpServer::~HttpServer() {
  Impl& s = *impl_;
  s.closing = true;
  if (s.serveThread.joinable()) {
    asio::post(s.ioc, [&s] {
      error_code ec;
      s.acceptor.close(ec);
      s.acceptRetry.cancel();
      for (auto& w : s.sessions)
        if (auto p = w.lock()) p->drop();
      s.checking.clear();
      s.ioc.stop();
    });
    s.serveThread.join();
  }
  {
    std::lock_guard lk(s.checkMu);
    s.checkStop = true;
  }
  // The serving thread is gone, so nothing starts another check thread.
  if (s.checkThread.joinable()) s.checkThread.join();
  s.joinWorkers();
}

int HttpServer::port() const {
  error_code ec;
  auto ep = impl_->acceptor.local_endpoint(ec);
  return ec ? 0 : ep.port();
}

void HttpServer::serve(HttpRoutes routes, HttpLimits limits,
                       std::function<void(std::string)> onFailure, PeerCheckFn peerCheck) {
  Impl& s = *impl_;
  s.routes = std::move(routes);
  s.limits = limits;
  s.onFailure = std::move(onFailure);
  s.peerCheck = std::move(peerCheck);
  s.accept();
  s.serveThread = std::thread([&s] {
    try {
      s.ioc.run();
    } catch (const std::exception& e) {
      if (s.onFailure) s.onFailure(e.what());
    }
  });
}

}  // namespace pemra
