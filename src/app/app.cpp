#include "app/app.h"

namespace pemra {

App::App(platform::Platform& p) : os(p), tasks(*p.system, *p.clock) {}

App::~App() {
  std::lock_guard lk(exitTimersMu);
  exitTimers.clear();
}

}  // namespace pemra
