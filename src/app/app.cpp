#include "context/app.h"

#include "app/log.h"
#include "badge/badge.h"
#include "portal/portal_client.h"
#include "tray/menu.h"
#include "update/update_state.h"

namespace pemra {

App::App(platform::Platform& p)
    : os(p),
      tasks(*p.system, *p.clock),
      links(builtInLinkRules()),
      portalClient(std::make_unique<PortalClient>(p.https.get(), proxyEnvFrom(*p.system))),
      badge(std::make_unique<Badge>(*this)),
      menuPort(makeTrayMenu(*this)),
      update(std::make_unique<UpdateState>()),
      instanceLockName(userLockName(*p.system)) {
  // The back ends' own lines become entries of the program's log.
  p.log->install([](std::string_view line) { logWrite(line); });
}

std::string userLockName(const platform::System& sys) {
  std::string id = sys.userIdentity();
  return id.empty() ? std::string(kInstanceLockPrefix) : kInstanceLockPrefix + ("-" + id);
}

App::~App() {
  std::lock_guard lk(exitTimersMu);
  exitTimers.clear();
}

}  // namespace pemra
