// The pop-up menu of a layered window. Implements: LayeredWindow::popupMenu.
// A small override-redirect window of our own, drawn with Cairo and Pango,
// that holds the pointer and keyboard until an entry is chosen (its command)
// or the menu is dismissed (0) with a click elsewhere or Escape. It runs a
// loop of its own on the window's thread, which keeps running posted work and
// other windows' events, as a system menu's loop does.
#pragma once

#include <functional>
#include <vector>

#include "platform/geometry.h"
#include "platform/linux/x11_connection.h"
#include "platform/log_sink.h"
#include "platform/window.h"

namespace pemra::linux_backend {

struct MenuLoopHooks {
  std::function<void()> runPosted;          // work queued for the thread's windows
  std::function<void(XEvent&)> otherEvent;  // an event for another window (no pointer or key)
  std::function<bool()> ownerExists;        // the menu closes when its window goes
};

// The menu's right edge is at at.X, its top (or with bottomAlign its bottom)
// at at.Y, moved inside the monitor when it would stick out. A menu that
// cannot take the pointer says so in log and returns 0.
int runPopupMenu(XConnection& c, const platform::LogSink& log,
                 const std::vector<platform::MenuEntry>& entries, point at, bool bottomAlign,
                 const MenuLoopHooks& hooks);

}  // namespace pemra::linux_backend
