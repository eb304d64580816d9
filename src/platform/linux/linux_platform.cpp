// The Linux back end as one bundle. Implements: makeNativePlatform, one part
// for each interface of the Platform.
#include <malloc.h>

#include <cstdlib>

#include "platform/linux/linux_parts.h"
#include "platform/linux/linux_ui.h"
#include "platform/linux/x11_display.h"

namespace pemra::platform {

std::unique_ptr<Platform> makeNativePlatform() {
  namespace lb = pemra::linux_backend;
  // Windows, queries and the toolkit use Xlib from several threads.
  lb::initXlibThreads();
  // The toolkit only draws a menu and message boxes, all in software; its GL
  // set-up at start would load the display's GL driver (over 40 MB resident
  // with a software renderer) for nothing. Set before any other thread runs;
  // a value the user gave is kept.
  setenv("GDK_GL", "disable", 0);
  // One heap for every thread: each thread's own arena (several megabytes of
  // address, most of it touched once and then kept) holds far more than the
  // little that the checks and the drawing allocate at once. Images and
  // replies above the fixed threshold get pages of their own, given back
  // when freed, and free memory at the top of the heap goes back at once,
  // instead of thresholds that grow with the largest buffer ever freed.
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  auto p = std::make_unique<Platform>();
  lb::logDisplayErrorsTo(p->log);
  p->system = lb::makeSystem();
  p->clock = lb::makeClock();
  p->instanceLock = lb::makeInstanceLock();
  p->peerCheck = lb::makePeerCheck();
  p->sealer = lb::makeSealer();
  p->dialogs = lb::makeDialogs();
  p->processes = lb::makeProcesses();
  p->shell = lb::makeShell();
  p->tray = lb::makeTray(p->log);
  p->windows = lb::makeWindows(p->log);
  p->screen = lb::makeScreen();
  p->text = lb::makeTextRenderer();
  p->https = makeNativeHttps();
  p->sha256 = makeNativeSha256();
  p->signatures = makeNativeSignatures();
  p->autostart = lb::makeAutostart(*p->system);
  p->wake = lb::makeWakeWatch();
  p->attention = lb::makeAttention();
  p->policy = lb::makeFilePolicy();
  return p;
}

}  // namespace pemra::platform
