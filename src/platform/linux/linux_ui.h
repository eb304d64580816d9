// The Linux back end's windows, screen and text renderer: a stand-in without
// a desktop. Implements:
//   Windows       windows that exist and keep their state but show nothing;
//                 their loop runs posted work until the window is destroyed
//   Surfaces      heap buffers
//   Screen        one 1920 x 1080 screen at 96 dpi, its work area above a
//                 40-pixel panel, the cursor at its centre
//   TextRenderer  draws nothing
#pragma once

#include <memory>

#include "platform/platform.h"

namespace pemra::linux_backend {

std::unique_ptr<platform::Windows> makeWindows();
std::unique_ptr<platform::Screen> makeScreen();
std::unique_ptr<platform::TextRenderer> makeTextRenderer();

}  // namespace pemra::linux_backend
