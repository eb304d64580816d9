#include "platform/linux/linux_parts.h"

namespace pemra::platform {

std::unique_ptr<Platform> makeNativePlatform() {
  namespace lb = pemra::linux_backend;
  auto p = std::make_unique<Platform>();
  p->system = lb::makeSystem();
  p->clock = lb::makeClock();
  p->instanceLock = lb::makeInstanceLock();
  p->sealer = lb::makeSealer();
  p->dialogs = lb::makeDialogs();
  p->processes = lb::makeProcesses();
  p->shell = lb::makeShell();
  p->tray = lb::makeTray();
  p->https = makeNativeHttps();
  return p;
}

}  // namespace pemra::platform
