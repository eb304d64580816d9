// Xlib connections and what the back end reads from the X server: monitors,
// work areas, the pointer and the screen's dots per inch. Implements no
// interface of its own: Screen, Windows and the menu build on it. Every thread
// that makes windows has a connection of its own; queries from any thread
// share one more (XQuery), opened on first use.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/log_sink.h"

namespace pemra::linux_backend {

// Lets Xlib be used from several threads; must come before any other Xlib
// call in the process, the toolkit's included. Opens nothing.
void initXlibThreads();

// Whether a key grab on d was refused (BadAccess: another client holds the
// key) since the last call; call it after XSync. The refusal is forgotten.
bool takeKeyGrabRefusal(Display* d);

// Where the protocol errors and the lost connections of every display are
// logged. Xlib's handlers belong to the process, so this does too.
void logDisplayErrorsTo(std::shared_ptr<platform::LogSink> log);

// A new connection to $DISPLAY whose protocol errors are logged instead of
// ending the process, and whose loss sets *lost (when given) instead of
// ending it; null when there is no display.
Display* openDisplay(std::atomic<bool>* lost = nullptr);

struct Monitor {
  rect bounds;
  rect workArea;
};

// The monitors (XRandR, primary first; else the whole screen) with the desktop's work area
// (_NET_WORKAREA, else the full extent) cut to each of them.
std::vector<Monitor> monitorsOf(Display* d);
// The monitor containing p, else the one nearest to it.
const Monitor* nearestMonitor(const std::vector<Monitor>& monitors, point p);
// Xft.dpi from the root window's resource database as it is now, else 96.
int dpiOf(Display* d);

// Whether the desktop's active window (_NET_ACTIVE_WINDOW) is full screen
// (_NET_WM_STATE_FULLSCREEN, not hidden) on the monitor that holds p: absent
// when the desktop does not say which window is active. detail names what
// decided, for the log.
struct FullScreenAnswer {
  std::optional<bool> fullScreen;
  std::string detail;
};
FullScreenAnswer activeFullScreenOn(Display* d, point p);

// The shared query connection. Absent display: every answer says unknown.
class XQuery {
 public:
  ~XQuery();
  std::vector<Monitor> monitors();
  std::optional<point> pointer();
  int dpi();  // 0 without a display
  // Whether a compositor runs (it owns the screen's _NET_WM_CM_Sn selection).
  bool composited();
  FullScreenAnswer activeFullScreen(point p);

 private:
  Display* display();  // caller holds mu_
  std::mutex mu_;
  bool tried_ = false;
  Display* d_ = nullptr;
};

XQuery& sharedQuery();

}  // namespace pemra::linux_backend
