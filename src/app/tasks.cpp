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
  logf("[panic] %s: %v\n%s", name, value, Verbatim{sys.stackTrace()});
  return false;
}

Tasks::Tasks(const platform::System& sys, platform::Clock& clock,
             std::chrono::milliseconds loopPause)
    : sys_(sys), clock_(clock), loopPause_(loopPause) {}

Tasks::~Tasks() {
  std::lock_guard lk(mu_);
  for (auto& t : threads_)
    if (t.thread.joinable()) t.thread.detach();
}

void Tasks::start(const std::string& name, std::function<void()> body) {
  std::lock_guard lk(mu_);
  // An ended thread has only its return left, so these joins are brief.
  std::erase_if(threads_, [](Running& t) {
    if (!t.ended->load()) return false;
    if (t.thread.joinable()) t.thread.join();
    return true;
  });
  auto ended = std::make_shared<std::atomic<bool>>(false);
  threads_.push_back({std::thread([&sys = sys_, name, body = std::move(body), ended] {
                        sys.nameThisThread(name);
                        body();
                        ended->store(true);
                      }),
                      ended});
}

std::size_t Tasks::threadsHeld() {
  std::lock_guard lk(mu_);
  return threads_.size();
}

void Tasks::safeGo(std::string name, std::function<void()> work) {
  std::string named = name;
  // The task holds what it uses itself: Tasks leaves its threads running
  // when it goes.
  start(named, [&sys = sys_, name = std::move(name), work = std::move(work)] {
    runGuarded(sys, name, work);
  });
}

void Tasks::loopSafe(std::string name, std::function<void()> work) {
  std::string named = name;
  start(named, [&sys = sys_, &clock = clock_, pause = loopPause_, name = std::move(name),
                work = std::move(work)] {
    for (;;) {
      if (isStopping()) return;
      runGuarded(sys, name, work);
      if (isStopping()) return;
      clock.sleepFor(pause);
    }
  });
}

void Tasks::joinAll() {
  for (;;) {
    std::vector<Running> batch;
    {
      std::lock_guard lk(mu_);
      batch.swap(threads_);
    }
    if (batch.empty()) return;
    for (auto& t : batch)
      if (t.thread.joinable()) t.thread.join();
  }
}

}  // namespace pemra
