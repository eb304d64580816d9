#include "platform/linux/x11_menu.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "platform/linux/heap_surface.h"
#include "platform/linux/pango_text.h"
#include "platform/linux/x11_display.h"

namespace pemra::linux_backend {
namespace {

struct MenuLook {
  int itemH, padL, padR, padV;
  platform::Font font;
};

MenuLook lookFor(int dpi) {
  const double s = std::max(1.0, dpi / 96.0);
  auto px = [s](double v) { return static_cast<int>(std::lround(v * s)); };
  return {px(28), px(28), px(24), px(4), {-px(14), 400}};
}

class MenuWindow {
 public:
  MenuWindow(XConnection& c, const platform::LogSink& log, std::vector<platform::MenuEntry> entries)
      : c_(c), log_(log), entries_(std::move(entries)), look_(lookFor(c.dpi())) {}

  ~MenuWindow() {
    Display* d = c_.dpy();
    if (grabbed_) {
      XUngrabPointer(d, CurrentTime);
      XUngrabKeyboard(d, CurrentTime);
    }
    if (gc_) XFreeGC(d, gc_);
    if (pix_) XFreePixmap(d, pix_);
    if (win_) XDestroyWindow(d, win_);
    XFlush(d);
  }

  bool open(point at, bool bottomAlign) {
    measure();
    rect place = placeAt(at, bottomAlign);
    Display* d = c_.dpy();
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.save_under = True;
    a.colormap = c_.colormap();
    a.border_pixel = 0;
    a.background_pixel = 0;
    a.event_mask =
        ExposureMask | PointerMotionMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask;
    a.cursor = c_.arrowCursor();
    win_ = XCreateWindow(d, DefaultRootWindow(d), place.Left, place.Top, w_, h_, 0, c_.depth(),
                         InputOutput, c_.visual(),
                         CWOverrideRedirect | CWSaveUnder | CWColormap | CWBorderPixel |
                             CWBackPixel | CWEventMask | CWCursor,
                         &a);
    if (!win_) return false;
    gc_ = XCreateGC(d, win_, 0, nullptr);
    pix_ = XCreatePixmap(d, win_, w_, h_, c_.depth());
    XSetWindowBackgroundPixmap(d, win_, pix_);
    paint();
    XMapRaised(d, win_);
    XSync(d, False);
    return grab();
  }

  Window id() const { return win_; }

  // Handles one event of the menu window; true when the menu is done.
  bool handle(XEvent& ev, int& result) {
    switch (ev.type) {
      case MotionNotify:
        setHover(itemAt(ev.xmotion.x, ev.xmotion.y));
        return false;
      case ButtonPress:
        if (!inside(ev.xbutton.x, ev.xbutton.y)) {
          result = 0;
          return true;
        }
        return false;
      case ButtonRelease: {
        if (ev.xbutton.button != Button1) return false;
        int i = itemAt(ev.xbutton.x, ev.xbutton.y);
        if (i < 0) return false;
        result = entries_[i].command;
        return true;
      }
      case KeyPress:
        return key(XLookupKeysym(&ev.xkey, 0), result);
      default:
        return false;
    }
  }

 private:
  void measure() {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(s);
    int textW = 0;
    for (const auto& e : entries_)
      textW = std::max(textW, measureTextLine(cr, e.text, look_.font).width);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    w_ = textW + look_.padL + look_.padR + 2;
    h_ = static_cast<int>(entries_.size()) * look_.itemH + 2 * look_.padV + 2;
  }

  rect placeAt(point at, bool bottomAlign) {
    int x = at.X - w_, y = bottomAlign ? at.Y - h_ : at.Y;
    auto monitors = monitorsOf(c_.dpy());
    if (const Monitor* m = nearestMonitor(monitors, at)) {
      const rect& b = m->bounds;
      x = std::clamp(x, b.Left, std::max(b.Left, b.Right - w_));
      y = std::clamp(y, b.Top, std::max(b.Top, b.Bottom - h_));
    }
    return {x, y, x + w_, y + h_};
  }

  // The pointer and keyboard come to the menu, so a click anywhere else
  // dismisses it. Another program may hold them for a moment.
  bool grab() {
    Display* d = c_.dpy();
    for (int attempt = 0; attempt < 20; ++attempt) {
      int p = XGrabPointer(d, win_, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                           GrabModeAsync, GrabModeAsync, None, c_.arrowCursor(), CurrentTime);
      if (p == GrabSuccess) {
        grabbed_ = true;
        XGrabKeyboard(d, win_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    log_.line("菜单拿不到鼠标，已关闭");
    return false;
  }

  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < w_ && y < h_; }

  int itemAt(int x, int y) const {
    if (!inside(x, y)) return -1;
    int i = (y - 1 - look_.padV) / look_.itemH;
    if (y - 1 - look_.padV < 0 || i >= static_cast<int>(entries_.size())) return -1;
    return i;
  }

  void setHover(int i) {
    if (i == hover_) return;
    hover_ = i;
    paint();
  }

  bool key(KeySym k, int& result) {
    const int n = static_cast<int>(entries_.size());
    switch (k) {
      case XK_Escape:
        result = 0;
        return true;
      case XK_Up:
        setHover(hover_ <= 0 ? n - 1 : hover_ - 1);
        return false;
      case XK_Down:
        setHover(hover_ < 0 || hover_ >= n - 1 ? 0 : hover_ + 1);
        return false;
      case XK_Return:
      case XK_KP_Enter:
        if (hover_ < 0) return false;
        result = entries_[hover_].command;
        return true;
      default:
        return false;
    }
  }

  void paint() {
    HeapSurface img(w_, h_);
    auto bits = img.bits();
    cairo_surface_t* s =
        cairo_image_surface_create_for_data(bits.data(), CAIRO_FORMAT_ARGB32, w_, h_, w_ * 4);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0.80, 0.80, 0.80);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.976, 0.976, 0.976);
    cairo_rectangle(cr, 1, 1, w_ - 2, h_ - 2);
    cairo_fill(cr);
    for (int i = 0; i < static_cast<int>(entries_.size()); ++i) {
      const int top = 1 + look_.padV + i * look_.itemH;
      if (i == hover_) {
        cairo_set_source_rgb(cr, 0.871, 0.925, 0.976);
        cairo_rectangle(cr, 3, top, w_ - 6, look_.itemH);
        cairo_fill(cr);
      }
      cairo_set_source_rgb(cr, 0.10, 0.10, 0.10);
      rect r{1 + look_.padL, top, w_ - 1 - look_.padR / 2, top + look_.itemH};
      paintTextLine(cr, entries_[i].text, look_.font, r,
                    platform::kTextSingleLine | platform::kTextVCenter);
    }
    cairo_destroy(cr);
    cairo_surface_flush(s);
    cairo_surface_destroy(s);
    putImage(c_, pix_, gc_, bits.data(), w_, h_);
    XClearWindow(c_.dpy(), win_);
    XFlush(c_.dpy());
  }

  XConnection& c_;
  const platform::LogSink& log_;
  std::vector<platform::MenuEntry> entries_;
  MenuLook look_;
  int w_ = 0, h_ = 0;
  Window win_ = 0;
  GC gc_ = nullptr;
  Pixmap pix_ = 0;
  bool grabbed_ = false;
  int hover_ = -1;
};

bool isInputEvent(int type) {
  return type == MotionNotify || type == ButtonPress || type == ButtonRelease || type == KeyPress ||
         type == KeyRelease || type == EnterNotify || type == LeaveNotify;
}

}  // namespace

int runPopupMenu(XConnection& c, const platform::LogSink& log,
                 const std::vector<platform::MenuEntry>& entries, point at, bool bottomAlign,
                 const MenuLoopHooks& hooks) {
  std::vector<platform::MenuEntry> shown;
  for (const auto& e : entries)
    if (e.text.find('\0') == std::string::npos) shown.push_back(e);
  if (shown.empty()) return 0;
  MenuWindow menu(c, log, std::move(shown));
  if (!menu.open(at, bottomAlign)) return 0;
  Display* d = c.dpy();
  int result = 0;
  for (;;) {
    if (hooks.runPosted) hooks.runPosted();
    if (c.lost() || (hooks.ownerExists && !hooks.ownerExists())) return 0;
    while (!c.lost() && XPending(d) > 0) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.xany.window == menu.id()) {
        if (menu.handle(ev, result)) return result;
      } else if (!isInputEvent(ev.type) && hooks.otherEvent) {
        hooks.otherEvent(ev);
      }
    }
    c.waitForInput();
  }
}

}  // namespace pemra::linux_backend
