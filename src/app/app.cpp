#include "app/app.h"

#include "badge/badge.h"
#include "build_settings.h"
#include "portal/portal_client.h"
#include "update/update_state.h"

namespace pemra {

App::App(platform::Platform& p)
    : os(p),
      tasks(*p.system, *p.clock),
      portalBase(build::kPortalBase),
      trustedDomains{build::kTrustedDomain1, build::kTrustedDomain2},
      portalClient(std::make_unique<PortalClient>(p.https.get(), proxyEnvFrom(*p.system))),
      badge(std::make_unique<Badge>(*this)),
      update(std::make_unique<UpdateState>()),
      instanceLockName(userLockName(*p.system)) {}

std::string userLockName(const platform::System& sys) {
  std::string id = sys.userIdentity();
  return id.empty() ? std::string(kInstanceLockPrefix) : kInstanceLockPrefix + ("-" + id);
}

App::~App() {
  std::lock_guard lk(exitTimersMu);
  exitTimers.clear();
}

}  // namespace pemra
