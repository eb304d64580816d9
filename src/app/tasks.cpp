#include "app/tasks.h"

#include <exception>

#include "app/log.h"
#include "app/stop.h"

namespace pemra {

bool runGuarded(const platform::System& sys, const std::string& name,
                const std::function<void()>& work) {
  std::string value;
  try {
    work();
    return true;
  } catch (const std::exception& e) {
    value = e.what();
  } catch (...) {
    value = "unknown exception";
  }
  logf("[panic] %s: %v\n%s", name, value, sys.stackTrace());
  return false;
}

Tasks::Tasks(const platform::System& sys, platform::Clock& clock,
             std::chrono::milliseconds loopPause)
    : sys_(sys), clock_(clock), loopPause_(loopPause) {}

Tasks::~Tasks() {
  std::lock_guard lk(mu_);
  for (auto& t : threads_)
    if (t.joinable()) t.detach();
}

void Tasks::start(std::function<void()> body) {
  std::lock_guard lk(mu_);
  threads_.emplace_back(std::move(body));
}

void Tasks::safeGo(std::string name, std::function<void()> work) {
  start([this, name = std::move(name), work = std::move(work)] { runGuarded(sys_, name, work); });
}

void Tasks::loopSafe(std::string name, std::function<void()> work) {
  start([this, name = std::move(name), work = std::move(work)] {
    for (;;) {
      if (isStopping()) return;
      runGuarded(sys_, name, work);
      if (isStopping()) return;
      clock_.sleepFor(loopPause_);
    }
  });
}

void Tasks::joinAll() {
  for (;;) {
    std::vector<std::thread> batch;
    {
      std::lock_guard lk(mu_);
      batch.swap(threads_);
    }
    if (batch.empty()) return;
    for (auto& t : batch)
      if (t.joinable()) t.join();
  }
}

}  // namespace pemra
