// The Windows tray's pieces that tests reach directly: the pop-up menu built
// from the entries' state, and whether the shell took the icon.
// Implements no interface of its own; win_tray.cpp implements Tray with them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <vector>

#include "platform/tray.h"
#include "platform/tray_model.h"
#include "platform/win32/win_handles.h"

namespace pemra::win32 {

// Resource id of the tray's .ico file (RCDATA), from pemra.rc.
inline constexpr int kTrayIconResource = 101;
// Menu command of entry i: kTrayCommandBase + i.
inline constexpr UINT kTrayCommandBase = 1000;
// The window class of the tray's hidden window.
inline constexpr wchar_t kTrayWindowClass[] = L"RavoApprovalTrayHost";

// An icon of the small-icon size from an .ico file's bytes; null when unusable.
Icon iconFromFile(std::span<const std::uint8_t> ico);
// The same at want pixels: the file's image nearest that size, at least it when possible.
Icon iconFromFile(std::span<const std::uint8_t> ico, int want);
// The small-icon size at the dpi of a window (the system's without one).
int smallIconSize(HWND h);
Menu buildTrayPopup(const std::vector<platform::TrayEntryState>& entries);
bool trayIconAdded(const platform::Tray& tray);

}  // namespace pemra::win32
