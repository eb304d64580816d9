// The Linux back end's windows, screen and text renderer. Implements:
//   Windows       override-redirect X11 windows on a 32-bit visual, one Xlib
//                 connection and loop per creating thread, the image as the
//                 window's background pixmap, pop-up menus of our own
//   Surfaces      heap buffers (the ARGB32 layout of Xlib and Cairo)
//   Screen        XRandR monitors, _NET_WORKAREA, XQueryPointer, Xft.dpi
//   TextRenderer  Pango and Cairo with "Noto Sans CJK SC", mixed into the
//                 colour bytes by coverage
// Nothing opens a display before the first window or query asks for it.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace pemra::linux_backend {

std::unique_ptr<platform::Windows> makeWindows(std::shared_ptr<platform::LogSink> log);
std::unique_ptr<platform::Screen> makeScreen();
std::unique_ptr<platform::TextRenderer> makeTextRenderer();

}  // namespace pemra::linux_backend
