// One thread's connection to the X server. Implements no interface of its own:
// the windows made on that thread, its 32-bit visual, its cursors and the
// wake-up that lets other threads hand work to its loop, for Windows and the
// pop-up menu. The loop waits on the connection's socket and the wake-up
// together.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pemra::linux_backend {

class XLayeredWindow;

class XConnection {
 public:
  // Null when there is no display.
  static std::shared_ptr<XConnection> open();
  ~XConnection();
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;

  Display* dpy() const { return dpy_; }
  Visual* visual() const { return visual_; }
  int depth() const { return depth_; }
  Colormap colormap() const { return colormap_; }
  Cursor arrowCursor() const { return arrow_; }
  Cursor handCursor() const { return hand_; }
  Atom deleteAtom() const { return wmDelete_; }
  bool lost() const { return lost_.load(); }
  int dpi() const { return dpi_; }

  // Wakes the loop from any thread. Whoever calls Xlib on the connection
  // from another thread calls it afterwards: such a call may have read events
  // into Xlib's queue, where the loop's wait on the socket cannot see them.
  void wake();
  // Sleeps until the socket has input or wake() was called, however long.
  void waitForInput();

  void add(Window w, const std::shared_ptr<XLayeredWindow>& win);
  void remove(Window w);
  std::shared_ptr<XLayeredWindow> find(Window w);
  std::vector<std::shared_ptr<XLayeredWindow>> windows();

  // Set when a window asked for the loop to end; the loop clears it.
  std::atomic<bool> endLoop{false};

 private:
  XConnection() = default;
  Display* dpy_ = nullptr;
  Visual* visual_ = nullptr;
  int depth_ = 24;
  Colormap colormap_ = 0;
  Cursor arrow_ = 0, hand_ = 0;
  Atom wmDelete_ = 0;
  int wakeFd_ = -1;
  int dpi_ = 96;
  std::atomic<bool> lost_{false};
  std::mutex mu_;
  std::map<Window, std::weak_ptr<XLayeredWindow>> windows_;
};

// Puts a 32-bit top-down image into a drawable of the connection's depth.
void putImage(XConnection& c, Drawable d, GC gc, const std::uint8_t* bits, int w, int h);

}  // namespace pemra::linux_backend
