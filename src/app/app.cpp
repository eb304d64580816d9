#include "app/app.h"

#include "build_settings.h"

namespace pemra {

App::App(platform::Platform& p)
    : os(p),
      tasks(*p.system, *p.clock),
      portalBase(build::kPortalBase),
      trustedDomains{build::kTrustedDomain1, build::kTrustedDomain2} {}

App::~App() {
  std::lock_guard lk(exitTimersMu);
  exitTimers.clear();
}

}  // namespace pemra
