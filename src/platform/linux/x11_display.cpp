#include "platform/linux/x11_display.h"

#include <X11/Xatom.h>
#include <X11/Xproto.h>
#include <X11/Xresource.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace pemra::linux_backend {
namespace {

struct DisplayLog {
  std::mutex mu;
  std::shared_ptr<platform::LogSink> sink;
};

DisplayLog& displayLog() {
  static auto* d = new DisplayLog;  // never destroyed: handlers may run during exit
  return *d;
}

void logLine(std::string_view text) {
  std::shared_ptr<platform::LogSink> sink;
  {
    std::lock_guard lk(displayLog().mu);
    sink = displayLog().sink;
  }
  if (sink) sink->line(text);
}

// Protocol errors (a window that went away between two calls, say) are
// answered here; Xlib's own handler would end the process.
struct GrabRefusals {
  std::mutex mu;
  std::vector<Display*> refused;
};

GrabRefusals& grabRefusals() {
  static auto* g = new GrabRefusals;  // never destroyed, as the log above
  return *g;
}

int logProtocolError(Display* d, XErrorEvent* e) {
  // A key that another client has grabbed is an answer, not a fault.
  if (e->request_code == X_GrabKey && e->error_code == BadAccess) {
    std::lock_guard lk(grabRefusals().mu);
    grabRefusals().refused.push_back(d);
    return 0;
  }
  static std::atomic<int> logged{0};
  if (logged.fetch_add(1) < 20) {
    char text[160] = {};
    XGetErrorText(d, e->error_code, text, sizeof text);
    logLine(pemra::format("X 错误：%s（请求 %d）", text, static_cast<int>(e->request_code)));
  }
  return 0;
}

rect intersect(const rect& a, const rect& b) {
  rect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
         std::min(a.Bottom, b.Bottom)};
  if (r.Right <= r.Left || r.Bottom <= r.Top) return a;  // no overlap: the panel-free extent
  return r;
}

std::optional<rect> desktopWorkArea(Display* d) {
  Atom prop = XInternAtom(d, "_NET_WORKAREA", True);
  if (prop == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  int rc = XGetWindowProperty(d, DefaultRootWindow(d), prop, 0, 4, False, XA_CARDINAL, &type,
                              &format, &count, &after, &data);
  std::optional<rect> out;
  if (rc == Success && data && format == 32 && count >= 4) {
    // Format-32 properties come as longs, whatever the size of a long.
    auto* v = reinterpret_cast<long*>(data);
    out = rect{static_cast<std::int32_t>(v[0]), static_cast<std::int32_t>(v[1]),
               static_cast<std::int32_t>(v[0] + v[2]), static_cast<std::int32_t>(v[1] + v[3])};
  }
  if (data) XFree(data);
  return out;
}

std::vector<rect> monitorBounds(Display* d) {
  std::vector<rect> out;
  int evBase = 0, errBase = 0;
  if (XRRQueryExtension(d, &evBase, &errBase)) {
    int n = 0;
    if (XRRMonitorInfo* m = XRRGetMonitors(d, DefaultRootWindow(d), True, &n)) {
      for (int i = 0; i < n; ++i) {
        rect r{m[i].x, m[i].y, m[i].x + m[i].width, m[i].y + m[i].height};
        // The primary monitor first, so callers can take the front one.
        if (m[i].primary)
          out.insert(out.begin(), r);
        else
          out.push_back(r);
      }
      XRRFreeMonitors(m);
    }
  }
  if (out.empty()) {
    int s = DefaultScreen(d);
    out.push_back({0, 0, DisplayWidth(d, s), DisplayHeight(d, s)});
  }
  return out;
}

std::int64_t distanceSq(const rect& r, point p) {
  std::int64_t dx = p.X < r.Left ? r.Left - p.X : (p.X >= r.Right ? p.X - r.Right + 1 : 0);
  std::int64_t dy = p.Y < r.Top ? r.Top - p.Y : (p.Y >= r.Bottom ? p.Y - r.Bottom + 1 : 0);
  return dx * dx + dy * dy;
}

// Called instead of ending the process when the server goes away; the
// connection is dead from then on and its loop ends.
void connectionLost(Display*, void* flag) {
  if (flag) static_cast<std::atomic<bool>*>(flag)->store(true);
  static std::atomic<bool> logged{false};
  if (!logged.exchange(true)) logLine("X 连接断开");
}

// A format-32 property's values (longs, whatever the size of a long); empty
// when the window or the property is not there.
std::vector<unsigned long> longsOf(Display* d, Window w, Atom prop, Atom type, long max) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  int rc =
      XGetWindowProperty(d, w, prop, 0, max, False, type, &actual, &format, &count, &after, &data);
  if (rc == Success && data && format == 32) {
    auto* v = reinterpret_cast<unsigned long*>(data);
    out.assign(v, v + count);
  }
  if (data) XFree(data);
  return out;
}

std::string windowText(Window w) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%lx", static_cast<unsigned long>(w));
  return buf;
}

}  // namespace

void logDisplayErrorsTo(std::shared_ptr<platform::LogSink> log) {
  std::lock_guard lk(displayLog().mu);
  displayLog().sink = std::move(log);
}

FullScreenAnswer activeFullScreenOn(Display* d, point p) {
  Window root = DefaultRootWindow(d);
  Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  Atom state = XInternAtom(d, "_NET_WM_STATE", False);
  Atom full = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
  Atom hidden = XInternAtom(d, "_NET_WM_STATE_HIDDEN", False);
  std::vector<unsigned long> win = longsOf(d, root, active, XA_WINDOW, 1);
  if (win.empty()) return {std::nullopt, "桌面没有给出活动窗口（_NET_ACTIVE_WINDOW）"};
  const Window w = win.front();
  if (w == None) return {false, "没有活动窗口"};
  // A window that has gone since the desktop named it has no state: free.
  std::vector<unsigned long> states = longsOf(d, w, state, XA_ATOM, 64);
  const bool isFull = std::find(states.begin(), states.end(), full) != states.end();
  const bool isHidden = std::find(states.begin(), states.end(), hidden) != states.end();
  if (!isFull || isHidden) return {false, "活动窗口 " + windowText(w) + " 不是全屏"};
  XWindowAttributes a{};
  Window child = 0;
  int x = 0, y = 0;
  if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable ||
      !XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child))
    return {false, "活动窗口 " + windowText(w) + " 不在屏幕上"};
  // The monitor of the panel, and the one the window's centre lies on.
  std::vector<Monitor> monitors = monitorsOf(d);
  const Monitor* panelOn = nearestMonitor(monitors, p);
  const Monitor* windowOn = nearestMonitor(monitors, {x + a.width / 2, y + a.height / 2});
  if (!panelOn || panelOn != windowOn)
    return {false, "全屏窗口 " + windowText(w) + " 在另一块屏幕上"};
  return {true, "全屏窗口 " + windowText(w)};
}

bool takeKeyGrabRefusal(Display* d) {
  std::lock_guard lk(grabRefusals().mu);
  auto& v = grabRefusals().refused;
  const bool found = std::find(v.begin(), v.end(), d) != v.end();
  std::erase(v, d);
  return found;
}

void initXlibThreads() {
  static const bool done = [] {
    XInitThreads();
    return true;
  }();
  (void)done;
}

Display* openDisplay(std::atomic<bool>* lost) {
  initXlibThreads();
  static std::once_flag handler;
  std::call_once(handler, [] { XSetErrorHandler(logProtocolError); });
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;
  Display* d = XOpenDisplay(nullptr);
  if (d) XSetIOErrorExitHandler(d, connectionLost, lost);
  return d;
}

std::vector<Monitor> monitorsOf(Display* d) {
  std::vector<Monitor> out;
  if (!d) return out;
  std::optional<rect> work = desktopWorkArea(d);
  for (const rect& b : monitorBounds(d)) out.push_back({b, work ? intersect(b, *work) : b});
  return out;
}

const Monitor* nearestMonitor(const std::vector<Monitor>& monitors, point p) {
  const Monitor* best = nullptr;
  std::int64_t bestD = std::numeric_limits<std::int64_t>::max();
  for (const auto& m : monitors) {
    std::int64_t dist = distanceSq(m.bounds, p);
    if (dist < bestD) {
      bestD = dist;
      best = &m;
    }
  }
  return best;
}

// The root window's RESOURCE_MANAGER as it stands now: Xlib's own copy is the
// one read when the connection opened, and the desktop may have changed it.
std::string resourceString(Display* d) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, 0, 1 << 20, False, XA_STRING,
                         &type, &format, &count, &after, &data) == Success &&
      data && format == 8)
    out.assign(reinterpret_cast<char*>(data), count);
  if (data) XFree(data);
  return out;
}

int dpiOf(Display* d) {
  if (!d) return 0;
  int dpi = 96;
  const std::string res = resourceString(d);
  if (!res.empty()) {
    XrmInitialize();
    if (XrmDatabase db = XrmGetStringDatabase(res.c_str())) {
      char* type = nullptr;
      XrmValue v{};
      if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &v) && v.addr) {
        int parsed = std::atoi(v.addr);
        if (parsed > 0 && parsed < 1000) dpi = parsed;
      }
      XrmDestroyDatabase(db);
    }
  }
  return dpi;
}

XQuery::~XQuery() {
  if (d_) XCloseDisplay(d_);
}

Display* XQuery::display() {
  if (!tried_) {
    tried_ = true;
    d_ = openDisplay();
  }
  return d_;
}

std::vector<Monitor> XQuery::monitors() {
  std::lock_guard lk(mu_);
  return monitorsOf(display());
}

std::optional<point> XQuery::pointer() {
  std::lock_guard lk(mu_);
  Display* d = display();
  if (!d) return std::nullopt;
  Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask))
    return std::nullopt;
  return point{rx, ry};
}

int XQuery::dpi() {
  std::lock_guard lk(mu_);
  return dpiOf(display());
}

bool XQuery::composited() {
  std::lock_guard lk(mu_);
  Display* d = display();
  if (!d) return false;
  std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
  Atom sel = XInternAtom(d, name.c_str(), False);
  return XGetSelectionOwner(d, sel) != None;
}

FullScreenAnswer XQuery::activeFullScreen(point p) {
  std::lock_guard lk(mu_);
  Display* d = display();
  if (!d) return {std::nullopt, "没有 X 显示"};
  return activeFullScreenOn(d, p);
}

XQuery& sharedQuery() {
  static XQuery q;
  return q;
}

}  // namespace pemra::linux_backend
