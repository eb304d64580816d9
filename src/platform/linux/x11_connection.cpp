#include "platform/linux/x11_connection.h"

#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/linux/x11_display.h"

namespace pemra::linux_backend {

std::shared_ptr<XConnection> XConnection::open() {
  std::shared_ptr<XConnection> c(new XConnection());
  c->dpy_ = openDisplay(&c->lost_);
  if (!c->dpy_) return nullptr;
  Display* d = c->dpy_;
  int screen = DefaultScreen(d);
  XVisualInfo vi{};
  // A 32-bit visual carries the image's alpha to a compositor; without one
  // the default visual shows the colour bytes (over black where transparent).
  if (XMatchVisualInfo(d, screen, 32, TrueColor, &vi)) {
    c->visual_ = vi.visual;
    c->depth_ = 32;
  } else {
    c->visual_ = DefaultVisual(d, screen);
    c->depth_ = DefaultDepth(d, screen);
  }
  c->colormap_ = XCreateColormap(d, RootWindow(d, screen), c->visual_, AllocNone);
  c->arrow_ = XCreateFontCursor(d, XC_left_ptr);
  c->hand_ = XCreateFontCursor(d, XC_hand2);
  c->wmDelete_ = XInternAtom(d, "WM_DELETE_WINDOW", False);
  c->dpi_ = dpiOf(d);
  c->wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return c;
}

XConnection::~XConnection() {
  if (dpy_) {
    if (!lost_) {
      XFreeCursor(dpy_, arrow_);
      XFreeCursor(dpy_, hand_);
      XFreeColormap(dpy_, colormap_);
    }
    XCloseDisplay(dpy_);
  }
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void XConnection::wake() {
  if (wakeFd_ < 0) return;
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void XConnection::waitForInput() {
  XFlush(dpy_);
  pollfd fds[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  // No timeout: an idle program must not wake. Events that another thread's
  // call read into Xlib's queue come with a wake() from that thread.
  int n = ::poll(fds, wakeFd_ >= 0 ? 2 : 1, -1);
  if (n <= 0) return;
  if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) lost_ = true;
  if (wakeFd_ >= 0 && (fds[1].revents & POLLIN)) {
    std::uint64_t v = 0;
    [[maybe_unused]] ssize_t r = ::read(wakeFd_, &v, sizeof v);
  }
}

void XConnection::add(Window w, const std::shared_ptr<XLayeredWindow>& win) {
  std::lock_guard lk(mu_);
  windows_[w] = win;
}

void XConnection::remove(Window w) {
  std::lock_guard lk(mu_);
  windows_.erase(w);
}

std::shared_ptr<XLayeredWindow> XConnection::find(Window w) {
  std::lock_guard lk(mu_);
  auto it = windows_.find(w);
  return it == windows_.end() ? nullptr : it->second.lock();
}

std::vector<std::shared_ptr<XLayeredWindow>> XConnection::windows() {
  std::lock_guard lk(mu_);
  std::vector<std::shared_ptr<XLayeredWindow>> out;
  for (auto& [id, weak] : windows_)
    if (auto w = weak.lock()) out.push_back(std::move(w));
  return out;
}

void putImage(XConnection& c, Drawable d, GC gc, const std::uint8_t* bits, int w, int h) {
  XImage* img =
      XCreateImage(c.dpy(), c.visual(), c.depth(), ZPixmap, 0,
                   reinterpret_cast<char*>(const_cast<std::uint8_t*>(bits)), w, h, 32, w * 4);
  if (!img) return;
  // The pixels are B, G, R, A in memory: ARGB words on a little-endian machine.
  img->byte_order = LSBFirst;
  XPutImage(c.dpy(), d, gc, img, 0, 0, 0, 0, w, h);
  img->data = nullptr;  // the caller's memory
  XDestroyImage(img);
}

}  // namespace pemra::linux_backend
