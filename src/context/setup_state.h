// The settings server's part of App.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "net/http_server.h"
#include "platform/timer.h"

namespace pemra {

inline constexpr int kSetupPortFirst = 17865;
inline constexpr int kSetupPortLast = 17885;

struct SetupState {
  // The ports searched in order, and probed by a second instance. A range of
  // 0 to 0 binds any free port and probes none (tests use it).
  int portFirst = kSetupPortFirst;
  int portLast = kSetupPortLast;
  // The limits a server is started with.
  HttpLimits limits;

  // setupPort: the bound port, 0 while no server runs. Both under stateMu;
  // once set they are kept for the rest of the run.
  int setupPort = 0;
  std::unique_ptr<HttpServer> server;

  // The delayed quits of the "/quit" route; each ends before App does.
  std::mutex timersMu;
  std::vector<std::unique_ptr<OneShotTimer>> quitTimers;

  ~SetupState() {
    // The server first: its handlers may still arm a timer.
    server.reset();
    std::lock_guard lk(timersMu);
    quitTimers.clear();
  }
};

}  // namespace pemra
