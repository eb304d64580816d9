#include "setup/setup_server.h"

#include <mutex>

#include "app/log.h"
#include "net/http_probe.h"
#include "net/http_server.h"
#include "portal/links.h"
#include "setup/setup_routes.h"

namespace pemra {

int startSetupServer(App& app) {
  int first = 0, last = 0;
  HttpLimits limits;
  {
    std::lock_guard lk(app.stateMu);
    if (app.setup.setupPort != 0) return app.setup.setupPort;
    first = app.setup.portFirst;
    last = app.setup.portLast;
    limits = app.setup.limits;
  }
  std::unique_ptr<HttpServer> server;
  for (int port = first; port <= last && !server; ++port) {
    if (auto s = HttpServer::listen(port)) server = std::move(*s);
  }
  if (!server) {
    logf("找不到可用端口起设置页");
    return 0;
  }
  int port = server->port();
  HttpServer* serving = server.get();
  {
    std::lock_guard lk(app.stateMu);
    if (app.setup.setupPort != 0) return app.setup.setupPort;  // another start won the race
    app.setup.setupPort = port;
    app.setup.server = std::move(server);
  }
  // Only the user who runs the program may reach its page: the token's
  // prefix, the rules and the quit route are that user's alone.
  platform::PeerCheck* peers = app.os.peerCheck.get();
  serving->serve(
      setupServerRoutes(app), limits,
      [](const std::string& err) { logf("设置页服务退出: %v", err); },
      [peers](const platform::LoopbackPeer& peer) {
        if (!peers) return platform::PeerVerdict{platform::PeerOwner::Failed, "no peer check"};
        return peers->owner(peer);
      });
  logf("设置页监听 127.0.0.1:%d", port);
  return port;
}

void stopSetupServer(App& app) {
  std::unique_ptr<HttpServer> server;
  {
    std::lock_guard lk(app.stateMu);
    server = std::move(app.setup.server);
  }
  // Outside the lock: the handlers it waits for take it.
  server.reset();
}

void openSetupPage(App& app) {
  int port = startSetupServer(app);
  if (port != 0)
    openURL(app.links, *app.os.shell, *app.os.processes, app.tasks,
            format("http://127.0.0.1:%d/", port));
}

int findRunningPort(App& app) {
  int first = 0, last = 0;
  {
    std::lock_guard lk(app.stateMu);
    first = app.setup.portFirst;
    last = app.setup.portLast;
  }
  for (int port = first; port <= last; ++port) {
    if (port <= 0) continue;
    auto status = probeLoopback(port, {"GET", "/__alive", "", ""}, kProbeLimit);
    if (status && *status == 200) return port;
  }
  return 0;
}

void postQuitRequest(int port) {
  (void)probeLoopback(port, {"POST", "/quit", "text/plain", ""}, kQuitRequestLimit);
}

}  // namespace pemra
