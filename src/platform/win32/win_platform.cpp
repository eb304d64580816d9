// The Windows back end as one bundle. Implements: makeNativePlatform, one
// part for each interface of the Platform.
#include "platform/win32/win_attention.h"
#include "platform/win32/win_autostart.h"
#include "platform/win32/win_parts.h"
#include "platform/win32/win_ui.h"

namespace pemra::platform {

std::unique_ptr<Platform> makeNativePlatform() {
  namespace w = pemra::win32;
  auto p = std::make_unique<Platform>();
  p->system = w::makeSystem();
  p->clock = w::makeClock();
  p->instanceLock = w::makeInstanceLock();
  p->peerCheck = w::makePeerCheck();
  p->sealer = w::makeSealer();
  p->dialogs = w::makeDialogs();
  p->processes = w::makeProcesses();
  p->shell = w::makeShell();
  p->tray = w::makeTray();
  p->sha256 = makeNativeSha256();
  p->signatures = makeNativeSignatures();
  p->autostart = w::makeRunKeyAutostart(*p->processes);
  p->policy = w::makeRegistryPolicy();
  p->windows = w::makeWindows();
  p->screen = w::makeScreen();
  p->text = w::makeTextRenderer();
  p->https = makeNativeHttps();
  p->wake = w::makeWakeWatch();
  p->attention = w::makeAttention();
  return p;
}

}  // namespace pemra::platform
