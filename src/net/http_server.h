// A small HTTP/1.1 server on one listening socket of the loopback interface.
// One serving thread owns every socket and all reading and writing; a request
// whose handler may block (a portal request, a config save) is answered from
// a thread of its own, so slow handlers never hold up the other connections.
// Limits keep a flood of slow or broken connections from starving the page.
// Every user of the machine reaches the loopback interface: a peer check, where
// given, decides for each accepted connection before a byte of it is read, and
// a connection that is not this user's is closed without an answer.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "net/http_types.h"
#include "platform/peer_check.h"

namespace pemra {

struct HttpLimits {
  std::size_t headerBytes = 16 * 1024;  // request line and headers; more is answered 413
  std::size_t bodyBytes = 64 * 1024;    // more is answered 413
  std::size_t maxConnections = 64;      // past this the oldest idle connection is dropped
  // From accepting (or the previous reply) to the end of the headers; also
  // how long an idle keep-alive connection is kept.
  std::chrono::milliseconds readHeader{5000};
  std::chrono::milliseconds readBody{10000};
  std::chrono::milliseconds write{10000};
};

struct HttpRoutes {
  std::function<HttpReply(const HttpRequest&)> handle;
  // True for requests whose handler may block; they get a thread of their own.
  std::function<bool(const HttpRequest&)> blocking;
  // Sent with every reply, those the server writes itself (400, 413, 500) included.
  HttpHeaders replyHeaders;
};

// Who is at the other end of an accepted connection; called on a thread of its
// own, never on the serving thread, so a slow lookup holds up no reply.
using PeerCheckFn = std::function<platform::PeerVerdict(const platform::LoopbackPeer&)>;

// A connection the system's tables do not list yet is looked up again, this
// many times in all, this far apart, before it is refused.
inline constexpr int kPeerLooks = 5;
inline constexpr std::chrono::milliseconds kPeerLookAgain{10};

// What the server writes on a new connection whose client sent raw and then
// closed its side: "100 Continue" where asked for, then the reply to the first
// request; nothing where the server closes without a reply. No socket is
// involved, so tests and fuzzing can feed it any bytes; localPort stands for
// the port the bytes came in on.
struct RawAnswer {
  std::string bytes;
  bool head = false;  // the reply is to HEAD: its length names a body not sent
};
RawAnswer answerRawRequest(const HttpRoutes& routes, const HttpLimits& limits, std::string_view raw,
                           int localPort);

class HttpServer {
 public:
  // Listens on 127.0.0.1:port (0: any free port). No address reuse, so a port
  // that another program listens on is never shared.
  static std::expected<std::unique_ptr<HttpServer>, std::string> listen(int port);
  ~HttpServer();  // stops serving and waits for every handler thread
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const;
  // Starts the serving thread; onFailure gets the error text when serving
  // stops for any reason but the server's own close. Without a peer check
  // every connection is served.
  void serve(HttpRoutes routes, HttpLimits limits, std::function<void(std::string)> onFailure,
             PeerCheckFn peerCheck = {});

  struct Impl;

 private:
  explicit HttpServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace pemra
