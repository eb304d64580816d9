// Layered windows on X11. Implements: Windows::create, runMessageLoop,
// newSurface; every LayeredWindow operation. Override-redirect windows (no
// frame, above normal windows, never given the focus) on a 32-bit visual, whose
// image is the background pixmap, so the server repaints them without asking
// us. Each thread that makes windows has its own connection and loop; calls
// from other threads go straight to Xlib (made thread-safe at start), except
// posted work and destruction, which the loop carries out in order. Where no
// compositor blends the alpha, the window is cut to the image's opaque part.
// The loop also watches the root window: a change of the monitors or the work
// area reaches every window as a display change, one of Xft.dpi as a dpi change.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

#include <deque>
#include <exception>
#include <optional>
#include <span>
#include <vector>

#include "platform/linux/heap_surface.h"
#include "platform/linux/linux_ui.h"
#include "platform/linux/x11_connection.h"
#include "platform/linux/x11_display.h"
#include "platform/linux/x11_menu.h"

namespace pemra::linux_backend {

namespace {

constexpr long kEventMask = ExposureMask | PointerMotionMask | ButtonPressMask | ButtonReleaseMask |
                            EnterWindowMask | LeaveWindowMask | StructureNotifyMask | KeyPressMask |
                            FocusChangeMask;

// A grab must also match with Caps Lock and Num Lock on.
constexpr unsigned kLockMasks[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

std::optional<platform::Key> keyOf(KeySym k) {
  using platform::Key;
  switch (k) {
    case XK_Up:
    case XK_KP_Up:
      return Key::Up;
    case XK_Down:
    case XK_KP_Down:
      return Key::Down;
    case XK_Left:
    case XK_KP_Left:
      return Key::Left;
    case XK_Right:
    case XK_KP_Right:
      return Key::Right;
    case XK_Tab:
    case XK_ISO_Left_Tab:
      return Key::Tab;
    case XK_Return:
    case XK_KP_Enter:
      return Key::Enter;
    case XK_Delete:
    case XK_KP_Delete:
      return Key::Delete;
    case XK_Escape:
      return Key::Escape;
    case XK_Home:
    case XK_KP_Home:
      return Key::Home;
    case XK_End:
    case XK_KP_End:
      return Key::End;
    default:
      return std::nullopt;
  }
}

void setUtf8Property(Display* d, Window w, const char* name, const std::string& value) {
  Atom prop = XInternAtom(d, name, False), utf8 = XInternAtom(d, "UTF8_STRING", False);
  XChangeProperty(d, w, prop, utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(value.data()),
                  static_cast<int>(value.size()));
}

thread_local std::shared_ptr<XConnection> tConnection;

// A one-bit mask of the pixels at least half opaque, rows padded to bytes,
// least significant bit first (the layout XCreateBitmapFromData reads).
std::vector<char> opaqueMask(std::span<const std::uint8_t> bits, int w, int h) {
  const int stride = (w + 7) / 8;
  std::vector<char> mask(static_cast<std::size_t>(stride) * h, 0);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = bits.data() + 4 * static_cast<std::size_t>(y) * w;
    char* out = mask.data() + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < w; ++x)
      if (row[4 * x + 3] >= 128) out[x / 8] = static_cast<char>(out[x / 8] | (1 << (x % 8)));
  }
  return mask;
}

}  // namespace

class XLayeredWindow : public platform::LayeredWindow {
 public:
  XLayeredWindow(std::shared_ptr<XConnection> c, platform::WindowEvents& events,
                 std::shared_ptr<platform::LogSink> log)
      : c_(std::move(c)),
        events_(events),
        log_(std::move(log)),
        thread_(std::this_thread::get_id()) {}

  ~XLayeredWindow() override {
    std::lock_guard lk(mu_);
    if (win_) release();
    wakeLoopIfAway();  // a loop whose last window went must see it and end
  }

  // On the creating thread, before anyone else sees the window.
  bool make(const platform::WindowSpec& spec) {
    Display* d = c_->dpy();
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.colormap = c_->colormap();
    a.border_pixel = 0;
    a.background_pixel = 0;  // transparent until the first image
    a.event_mask = kEventMask;
    a.cursor = c_->arrowCursor();
    const int w = std::max(1, spec.width), h = std::max(1, spec.height);
    win_ = XCreateWindow(
        d, DefaultRootWindow(d), spec.x, spec.y, w, h, 0, c_->depth(), InputOutput, c_->visual(),
        CWOverrideRedirect | CWColormap | CWBorderPixel | CWBackPixel | CWEventMask | CWCursor, &a);
    if (!win_) return false;
    rect_ = {spec.x, spec.y, spec.x + w, spec.y + h};
    gc_ = XCreateGC(d, win_, 0, nullptr);
    XStoreName(d, win_, spec.title.c_str());
    setUtf8Property(d, win_, "_NET_WM_NAME", spec.title);
    XClassHint hint{const_cast<char*>(spec.className.c_str()),
                    const_cast<char*>(spec.className.c_str())};
    XSetClassHint(d, win_, &hint);
    Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
    Atom utility = XInternAtom(d, "_NET_WM_WINDOW_TYPE_UTILITY", False);
    XChangeProperty(d, win_, type, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&utility), 1);
    Atom del = c_->deleteAtom();
    XSetWMProtocols(d, win_, &del, 1);
    if (spec.visible) XMapRaised(d, win_);
    XFlush(d);
    return true;
  }

  Window id() const {
    std::lock_guard lk(mu_);
    return win_;
  }

  bool exists() const override {
    std::lock_guard lk(mu_);
    return win_ != 0 && !c_->lost();
  }

  void show(bool visible) override {
    withWindow([&](Display* d, Window w) {
      if (visible)
        XMapRaised(d, w);
      else
        XUnmapWindow(d, w);
    });
  }

  void keepOnTop() override {
    withWindow([](Display* d, Window w) { XRaiseWindow(d, w); });
  }

  bool update(platform::Surface& image, point topLeft) override {
    const int w = image.width(), h = image.height();
    auto bits = image.bits();
    if (w <= 0 || h <= 0 || bits.size() != static_cast<std::size_t>(w) * h * 4) return false;
    const bool composited = sharedQuery().composited();
    std::lock_guard lk(mu_);
    if (!win_ || c_->lost()) return false;
    Display* d = c_->dpy();
    if (!pix_ || pixW_ != w || pixH_ != h) {
      if (pix_) XFreePixmap(d, pix_);
      pix_ = XCreatePixmap(d, win_, w, h, c_->depth());
      pixW_ = w;
      pixH_ = h;
      XSetWindowBackgroundPixmap(d, win_, pix_);
    }
    putImage(*c_, pix_, gc_, bits.data(), w, h);
    shapeTo(composited ? std::span<const std::uint8_t>() : bits, w, h);
    const rect r{topLeft.X, topLeft.Y, topLeft.X + w, topLeft.Y + h};
    if (r != rect_) {
      XMoveResizeWindow(d, win_, r.Left, r.Top, w, h);
      rect_ = r;
    }
    XClearWindow(d, win_);
    XFlush(d);
    wakeLoopIfAway();
    return true;
  }

  void setCursor(platform::Cursor c) override {
    Cursor cur = c == platform::Cursor::Hand ? c_->handCursor() : c_->arrowCursor();
    withWindow([&](Display* d, Window w) { XDefineCursor(d, w, cur); });
  }

  void setCapture() override {
    withWindow([](Display* d, Window w) {
      XGrabPointer(d, w, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                   GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    });
  }

  void releaseCapture() override {
    withWindow([](Display* d, Window) { XUngrabPointer(d, CurrentTime); });
  }

  rect windowRect() override {
    std::lock_guard lk(mu_);
    return win_ ? rect_ : rect{};
  }

  void move(int x, int y, int w, int h) override {
    w = std::max(1, w);
    h = std::max(1, h);
    withWindow([&](Display* d, Window win) {
      XMoveResizeWindow(d, win, x, y, w, h);
      rect_ = {x, y, x + w, y + h};
    });
  }

  std::optional<rect> monitorWorkArea() override {
    rect r = windowRect();
    if (!exists()) return std::nullopt;
    auto monitors = sharedQuery().monitors();
    const Monitor* m = nearestMonitor(monitors, {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
    if (!m) return std::nullopt;
    return m->workArea;
  }

  int popupMenu(const std::vector<platform::MenuEntry>& entries, point at,
                bool bottomAlign) override {
    // The menu's loop is this window's loop: only its own thread may run it.
    if (std::this_thread::get_id() != thread_ || !exists()) return 0;
    XConnection& c = *c_;
    MenuLoopHooks hooks;
    hooks.runPosted = [&c] {
      for (auto& w : c.windows()) w->runPosted();
    };
    hooks.otherEvent = [&c](XEvent& ev) {
      if (auto w = c.find(ev.xany.window)) w->dispatch(ev);
    };
    hooks.ownerExists = [this] { return exists(); };
    return runPopupMenu(c, *log_, entries, at, bottomAlign, hooks);
  }

  void post(std::function<void()> work) override {
    if (!work) return;
    std::unique_lock lk(mu_);
    if (!win_) {
      lk.unlock();
      return;  // dropped outside the lock: its destructor may call back
    }
    queue_.push_back(std::move(work));
    lk.unlock();
    c_->wake();
  }

  bool grabHotkey(const Shortcut& s) override {
    releaseHotkey();
    std::lock_guard lk(mu_);
    if (!win_ || c_->lost()) return false;
    Display* d = c_->dpy();
    std::string name = s.key;
    if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z')
      name[0] = static_cast<char>(name[0] - 'A' + 'a');
    KeySym sym = XStringToKeysym(name.c_str());
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    if (!code) return false;
    unsigned mods = 0;
    if (s.ctrl) mods |= ControlMask;
    if (s.alt) mods |= Mod1Mask;
    if (s.shift) mods |= ShiftMask;
    if (s.win) mods |= Mod4Mask;
    Window root = DefaultRootWindow(d);
    XSync(d, False);
    takeKeyGrabRefusal(d);  // nothing older counts
    for (unsigned lock : kLockMasks)
      XGrabKey(d, code, mods | lock, root, False, GrabModeAsync, GrabModeAsync);
    XSync(d, False);
    if (takeKeyGrabRefusal(d)) {
      for (unsigned lock : kLockMasks) XUngrabKey(d, code, mods | lock, root);
      XFlush(d);
      return false;
    }
    grabCode_ = code;
    grabMods_ = mods;
    wakeLoopIfAway();
    return true;
  }

  void releaseHotkey() override {
    std::lock_guard lk(mu_);
    if (!grabCode_) return;
    if (win_ && !c_->lost()) {
      Display* d = c_->dpy();
      for (unsigned lock : kLockMasks)
        XUngrabKey(d, grabCode_, grabMods_ | lock, DefaultRootWindow(d));
      XFlush(d);
    }
    grabCode_ = 0;
  }

  void takeFocus() override {
    withWindow([](Display* d, Window w) {
      XRaiseWindow(d, w);
      XSetInputFocus(d, w, RevertToPointerRoot, CurrentTime);
    });
  }

  // A key press that the root window's grab delivered: our shortcut or not.
  bool hotkeyEvent(const XKeyEvent& k) {
    {
      std::lock_guard lk(mu_);
      if (!grabCode_ || k.keycode != grabCode_ ||
          (k.state & ~static_cast<unsigned>(LockMask | Mod2Mask)) != grabMods_)
        return false;
    }
    guarded("hotkey", [&] { events_.onHotkey(); });
    return true;
  }

  void destroy() override {
    {
      std::lock_guard lk(mu_);
      if (!win_ || destroyAsked_) return;
      destroyAsked_ = true;
      queue_.push_back(nullptr);  // after the work already posted
    }
    c_->wake();
  }

  // ---- on the window's thread

  void runPosted() {
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard lk(mu_);
        if (queue_.empty() || !win_) return;
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      if (!work) {
        destroyNow();
        return;
      }
      guarded("posted", work);
    }
  }

  // The root window's news, from the loop: monitors changed, or the dpi did.
  void displayChanged() {
    guarded("display", [&] { events_.onDisplayChange(); });
  }
  void dpiChanged(int dpi) {
    const rect r = windowRect();
    guarded("dpi", [&] { events_.onDpiChanged(dpi, r); });
  }

  void dispatch(XEvent& ev) {
    Display* d = c_->dpy();
    switch (ev.type) {
      case Expose:
        if (ev.xexpose.count == 0) guarded("paint", [&] { events_.onPaint(); });
        break;
      case EnterNotify:
        guarded("cursor", [&] { events_.onSetCursor(); });
        break;
      case MotionNotify: {
        // Only the newest position of a burst matters.
        while (XCheckTypedWindowEvent(d, ev.xmotion.window, MotionNotify, &ev)) {
        }
        point p{ev.xmotion.x, ev.xmotion.y};
        guarded("cursor", [&] { events_.onSetCursor(); });
        guarded("mouse", [&] { events_.onMouseMove(p); });
        break;
      }
      case LeaveNotify: {
        // Reported as a last move at the leaving point, outside the window,
        // so hover state can end.
        point p{ev.xcrossing.x, ev.xcrossing.y};
        if (ev.xcrossing.mode == NotifyNormal) guarded("mouse", [&] { events_.onMouseMove(p); });
        break;
      }
      case ButtonPress:
        if (ev.xbutton.button == Button1) {
          point p{ev.xbutton.x, ev.xbutton.y};
          guarded("mouse", [&] { events_.onLeftDown(p); });
        }
        break;
      case ButtonRelease: {
        point p{ev.xbutton.x, ev.xbutton.y};
        if (ev.xbutton.button == Button1) guarded("mouse", [&] { events_.onLeftUp(p); });
        if (ev.xbutton.button == Button3) guarded("mouse", [&] { events_.onRightUp(p); });
        break;
      }
      case KeyPress: {
        KeySym sym = XLookupKeysym(&ev.xkey, 0);
        if (auto k = keyOf(sym)) {
          const bool shift = (ev.xkey.state & ShiftMask) != 0;
          guarded("key", [&] { events_.onKey(*k, shift); });
        }
        break;
      }
      case FocusOut: {
        if (ev.xfocus.detail == NotifyInferior || ev.xfocus.detail == NotifyPointer) break;
        // A hide and show of our own takes the focus and gives it back; by
        // the time this event is read the focus may be here again.
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(d, &focus, &revert);
        if (focus != ev.xfocus.window) guarded("focus", [&] { events_.onFocusLost(); });
        break;
      }
      case ClientMessage:
        if (static_cast<Atom>(ev.xclient.data.l[0]) == c_->deleteAtom())
          guarded("close", [&] { events_.onClose(); });
        break;
      default:
        break;
    }
  }

 private:
  // No exception may leave a handler and cross the loop.
  template <typename F>
  void guarded(const char* what, F&& f) {
    try {
      f();
    } catch (const std::exception& e) {
      log_->linef("[panic] %s: %v", what, e.what());
    } catch (...) {
      log_->linef("[panic] %s: %v", what, "unknown exception");
    }
  }

  template <typename F>
  void withWindow(F&& f) {
    std::lock_guard lk(mu_);
    if (!win_ || c_->lost()) return;
    f(c_->dpy(), win_);
    XFlush(c_->dpy());
    wakeLoopIfAway();
  }

  // Called after Xlib calls on the connection; see XConnection::wake.
  void wakeLoopIfAway() {
    if (std::this_thread::get_id() != thread_) c_->wake();
  }

  // Cuts the window to the image's opaque pixels, or (no bits) makes it
  // whole again. Caller holds mu_.
  void shapeTo(std::span<const std::uint8_t> bits, int w, int h) {
    Display* d = c_->dpy();
    if (bits.empty()) {
      if (shaped_) XShapeCombineMask(d, win_, ShapeBounding, 0, 0, None, ShapeSet);
      shaped_ = false;
      return;
    }
    std::vector<char> mask = opaqueMask(bits, w, h);
    Pixmap m = XCreateBitmapFromData(d, win_, mask.data(), w, h);
    if (!m) return;
    XShapeCombineMask(d, win_, ShapeBounding, 0, 0, m, ShapeSet);
    XFreePixmap(d, m);
    shaped_ = true;
  }

  // Caller holds mu_.
  void release() {
    Display* d = c_->dpy();
    c_->remove(win_);
    if (!c_->lost()) {
      if (grabCode_)
        for (unsigned lock : kLockMasks)
          XUngrabKey(d, grabCode_, grabMods_ | lock, DefaultRootWindow(d));
      grabCode_ = 0;
      if (pix_) XFreePixmap(d, pix_);
      if (gc_) XFreeGC(d, gc_);
      XDestroyWindow(d, win_);
      XFlush(d);
    }
    pix_ = 0;
    gc_ = nullptr;
    win_ = 0;
  }

  void destroyNow() {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lk(mu_);
      if (!win_) return;
      release();
      dropped.swap(queue_);
    }
    dropped.clear();
    guarded("destroy", [&] { events_.onDestroy(); });
    c_->endLoop = true;
  }

  std::shared_ptr<XConnection> c_;
  platform::WindowEvents& events_;
  const std::shared_ptr<platform::LogSink> log_;
  const std::thread::id thread_;
  mutable std::mutex mu_;
  Window win_ = 0;
  GC gc_ = nullptr;
  Pixmap pix_ = 0;
  int pixW_ = 0, pixH_ = 0;
  rect rect_;
  std::deque<std::function<void()>> queue_;  // an empty function: destroy here
  bool destroyAsked_ = false;
  bool shaped_ = false;
  KeyCode grabCode_ = 0;  // the shortcut's key on the root window; 0 for none
  unsigned grabMods_ = 0;
};

namespace {

// What the loop watches on the root window: the monitors (XRandR), the work
// area and the resource database that holds Xft.dpi.
struct RootWatch {
  Window root = 0;
  int randrBase = -1;
  Atom workArea = None;
  int dpi = 0;

  explicit RootWatch(Display* d) : root(DefaultRootWindow(d)) {
    XWindowAttributes a{};
    XGetWindowAttributes(d, root, &a);
    // Added to what others of this connection asked for, never replacing it.
    XSelectInput(d, root, a.your_event_mask | StructureNotifyMask | PropertyChangeMask);
    int err = 0;
    if (XRRQueryExtension(d, &randrBase, &err))
      XRRSelectInput(d, root, RRScreenChangeNotifyMask);
    else
      randrBase = -1;
    workArea = XInternAtom(d, "_NET_WORKAREA", False);
    dpi = dpiOf(d);
  }

  // True when the event was the root window's.
  bool handle(Display* d, XConnection& c, XEvent& ev) {
    const bool screenChange = randrBase >= 0 && ev.type == randrBase + RRScreenChangeNotify;
    if (!screenChange && ev.xany.window != root) return false;
    // The shortcut's key grabbed on the root window is the windows' business.
    if (!screenChange && ev.type != ConfigureNotify && ev.type != PropertyNotify) return false;
    if (screenChange) XRRUpdateConfiguration(&ev);
    bool display = screenChange || ev.type == ConfigureNotify;
    bool dpiMoved = false;
    if (ev.type == PropertyNotify) {
      if (ev.xproperty.atom == workArea) display = true;
      if (ev.xproperty.atom == XA_RESOURCE_MANAGER) {
        const int now = dpiOf(d);
        dpiMoved = now != dpi;
        dpi = now;
      }
    }
    if (display || dpiMoved) {
      for (auto& w : c.windows()) {
        if (dpiMoved) w->dpiChanged(dpi);
        if (display) w->displayChanged();
      }
    }
    return true;
  }
};

void runLoop(XConnection& c) {
  Display* d = c.dpy();
  RootWatch root(d);
  while (!c.lost()) {
    auto windows = c.windows();
    if (windows.empty()) break;
    for (auto& w : windows) w->runPosted();
    windows.clear();
    if (c.endLoop) break;
    while (!c.endLoop && !c.lost() && XPending(d) > 0) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (root.handle(d, c, ev)) continue;
      if (auto w = c.find(ev.xany.window)) {
        w->dispatch(ev);
      } else if (ev.type == KeyPress) {
        // The root window's grab of a window's shortcut.
        for (auto& win : c.windows())
          if (win->hotkeyEvent(ev.xkey)) break;
      }
    }
    if (c.endLoop) break;
    c.waitForInput();
  }
  c.endLoop = false;
}

class XWindows : public platform::Windows {
 public:
  explicit XWindows(std::shared_ptr<platform::LogSink> log) : log_(std::move(log)) {}

  std::shared_ptr<platform::LayeredWindow> create(const platform::WindowSpec& spec,
                                                  platform::WindowEvents& events) override {
    if (!tConnection || tConnection->lost()) tConnection = XConnection::open();
    if (!tConnection) {
      static std::atomic<bool> logged{false};
      if (!logged.exchange(true)) log_->line("没有可用的 X 显示，窗口不显示");
      return nullptr;
    }
    auto w = std::make_shared<XLayeredWindow>(tConnection, events, log_);
    if (!w->make(spec)) return nullptr;
    tConnection->add(w->id(), w);
    return w;
  }

  void runMessageLoop() override {
    std::shared_ptr<XConnection> c = tConnection;
    if (!c) return;
    runLoop(*c);
    // A thread without windows keeps no connection open.
    if (c->windows().empty() && tConnection == c) tConnection.reset();
  }

  std::unique_ptr<platform::Surface> newSurface(int w, int h) override {
    return std::make_unique<HeapSurface>(std::max(1, w), std::max(1, h));
  }

 private:
  const std::shared_ptr<platform::LogSink> log_;
};

}  // namespace

std::unique_ptr<platform::Windows> makeWindows(std::shared_ptr<platform::LogSink> log) {
  return std::make_unique<XWindows>(std::move(log));
}

}  // namespace pemra::linux_backend
