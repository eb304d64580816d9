// Layered pop-up tool windows (always on top, per-pixel alpha, shown without
// being activated) and the pixel surfaces they show. A window lives on the
// thread that created it: the events below arrive there, from its message loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "util/shortcut.h"

namespace pemra::platform {

// A 32-bit top-down pixel buffer (blue, green, red, alpha; colour bytes
// premultiplied) that the text renderer can draw into and a window can show.
// Pixel (x, y) starts at byte 4 * (x + width * y).
class Surface {
 public:
  virtual ~Surface() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
  // width * height * 4 bytes; empty when the buffer got no pixel memory.
  virtual std::span<std::uint8_t> bits() = 0;
};

enum class Cursor { Arrow, Hand };

// The keys a window reports to the core; other keys are not reported.
enum class Key { Up, Down, Left, Right, Tab, Enter, Delete, Escape, Home, End };

// What a screen reader is told about a window: a tree of objects with their
// role, name, place on the screen (screen pixels) and states. Ids are unique
// in one tree; 0 is the window itself.
enum class AccessRole { Pane, Group, Link, Button };
struct AccessNode {
  int id = 0;
  AccessRole role = AccessRole::Pane;
  std::string name;
  std::string description;
  rect where;
  bool focusable = false;
  bool focused = false;
  std::vector<AccessNode> children;
};

struct MenuEntry {
  int command = 0;
  std::string text;
};

// What a window reports; every call comes on the window's thread. Mouse
// positions are in the window's own (image) coordinates.
class WindowEvents {
 public:
  virtual ~WindowEvents() = default;
  virtual void onPaint() {}      // after the system's paint bookkeeping
  virtual void onClose() {}      // the window is kept
  virtual void onDestroy() {}    // the window is gone
  virtual void onSetCursor() {}  // the back end reports the cursor as set
  virtual void onMouseMove(point) {}
  virtual void onLeftDown(point) {}
  virtual void onLeftUp(point) {}
  virtual void onRightUp(point) {}
  virtual void onCommand(int) {}  // a menu command number
  // The window's monitor has another dots per inch now (the window was moved
  // onto another monitor, or the monitor's scale changed); suggested is where
  // the system proposes the window goes, in screen pixels.
  virtual void onDpiChanged(int /*dpi*/, rect /*suggested*/) {}
  // Monitors were added, removed or resized: the window may be off screen.
  virtual void onDisplayChange() {}
  // The system's colours changed (high contrast switched on or off, say).
  virtual void onColoursChanged() {}
  virtual void onHotkey() {}                  // the global shortcut grabbed by grabHotkey
  virtual void onKey(Key, bool /*shift*/) {}  // while the window has the keyboard
  virtual void onFocusLost() {}               // the keyboard went to another window
  // The window's tree for a screen reader; absent: the system's default.
  // May be called on any thread.
  virtual std::optional<AccessNode> accessTree() { return std::nullopt; }
};

struct WindowSpec {
  std::string className;
  std::string title;
  int x = 0, y = 0, width = 0, height = 0;
  bool visible = false;  // created shown (without activation) or hidden
};

// One window. Every operation is safe from any thread and does nothing once
// the window is gone; the object itself stays valid while anyone holds it.
// show and keepOnTop never wait for the window's thread: from another thread
// they are queued to it. The creator keeps the window until its loop has ended.
class LayeredWindow {
 public:
  virtual ~LayeredWindow() = default;
  virtual bool exists() const = 0;
  // Shown without activating it, or hidden.
  virtual void show(bool visible) = 0;
  // Moves the window to the top of the always-on-top band without moving,
  // sizing or activating it.
  virtual void keepOnTop() = 0;
  // Gives the window the surface's image, its size and this top-left corner
  // in one step. Returns false when the system refused.
  virtual bool update(Surface& image, point topLeft) = 0;
  virtual void setCursor(Cursor c) = 0;
  virtual void setCapture() = 0;
  virtual void releaseCapture() = 0;
  virtual rect windowRect() = 0;
  virtual void move(int x, int y, int width, int height) = 0;
  // The work area of the monitor nearest to the window; absent when unknown.
  virtual std::optional<rect> monitorWorkArea() = 0;
  // Shows a pop-up menu whose right edge is at at.X and whose top edge (or,
  // with bottomAlign, bottom edge) is at at.Y; returns the chosen command or 0.
  // Blocks the window's thread while the menu is open.
  virtual int popupMenu(const std::vector<MenuEntry>& entries, point at, bool bottomAlign) = 0;
  // Runs work on the window's thread, after the messages already queued.
  // When the window is gone (or goes before it runs) the work is dropped:
  // it is destroyed without having run.
  virtual void post(std::function<void()> work) = 0;
  // Destroys the window and ends its thread's message loop.
  virtual void destroy() = 0;

  // Makes s a global shortcut that reports onHotkey to this window, in place
  // of any earlier one. False when the system refused it (another program
  // holds it); no shortcut is then held. On the window's thread.
  virtual bool grabHotkey(const Shortcut&) { return false; }
  virtual void releaseHotkey() {}
  // Gives the window the keyboard (activating it where the system must).
  virtual void takeFocus() {}
  // Tells screen readers that the object `id` of accessTree has the focus now.
  virtual void announceFocus(int /*id*/) {}
};

// Makes windows and surfaces.
class Windows {
 public:
  virtual ~Windows() = default;
  // Registers the class (an existing class is fine) and creates the window on
  // the calling thread; events go to `events`, which must outlive the window.
  // Absent when the window could not be made.
  virtual std::shared_ptr<LayeredWindow> create(const WindowSpec& spec, WindowEvents& events) = 0;
  // Runs the calling thread's message loop until its window is destroyed or
  // the loop is told to end.
  virtual void runMessageLoop() = 0;
  // A surface of width x height pixels (both at least 1), all zero.
  virtual std::unique_ptr<Surface> newSurface(int width, int height) = 0;
};

}  // namespace pemra::platform
