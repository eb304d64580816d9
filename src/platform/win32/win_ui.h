// The Windows back end's windows, screen and text renderer. Implements:
//   Windows       layered pop-up tool windows (RegisterClassExW, CreateWindowExW
//                 with WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST), their
//                 GetMessageW loop, work posted as a private message
//   Surfaces      32-bit top-down DIB sections selected into a memory DC
//   Screen        SystemParametersInfoW, MonitorFromPoint/Window, GetMonitorInfoW,
//                 GetCursorPos, GetDeviceCaps(LOGPIXELSX), DPI awareness looked
//                 up in user32 at run time
//   TextRenderer  GDI DrawTextW with CreateFontW("Microsoft YaHei UI",
//                 GB2312_CHARSET, CLEARTYPE_QUALITY); RoundRect for filled shapes
#pragma once

#include <memory>

#include "platform/platform.h"

namespace pemra::win32 {

std::unique_ptr<platform::Windows> makeWindows();
std::unique_ptr<platform::Screen> makeScreen();
std::unique_ptr<platform::TextRenderer> makeTextRenderer();

}  // namespace pemra::win32
