// A full-screen X window named the active one. Without a window manager on
// the tour's virtual display, this program does the manager's part: it marks
// its window _NET_WM_STATE_FULLSCREEN and names it in the root window's
// _NET_ACTIVE_WINDOW, and takes the name back when it closes.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>

int main() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "fullscreen: no display\n");
    return 1;
  }
  const int s = DefaultScreen(d);
  Window root = DefaultRootWindow(d);
  Window w =
      XCreateSimpleWindow(d, root, 0, 0, DisplayWidth(d, s), DisplayHeight(d, s), 0, 0, 0x203040);
  XStoreName(d, w, "fullscreen");
  Atom full = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&full), 1);
  XMapRaised(d, w);
  Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  XChangeProperty(d, root, active, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&w), 1);
  XSync(d, False);
  std::printf("fullscreen ready 0x%lx\n", static_cast<unsigned long>(w));
  std::fflush(stdout);
  // Until standard input ends (the tour closes it, or goes away).
  char buf[64];
  while (read(0, buf, sizeof buf) > 0) {
  }
  XDeleteProperty(d, root, active);
  XDestroyWindow(d, w);
  XSync(d, False);
  XCloseDisplay(d);
  std::printf("fullscreen closed\n");
  return 0;
}
