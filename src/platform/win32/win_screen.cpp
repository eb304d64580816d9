// The screen. Implements: Screen::systemWorkArea, workAreaNear, cursorPos,
// dpiX, enableDPIAwareness.
#include <windows.h>

#include "platform/win32/win_handles.h"
#include "platform/win32/win_ui.h"

namespace pemra::win32 {
namespace {

rect rectOf(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

class WinScreen : public platform::Screen {
 public:
  rect systemWorkArea() override {
    RECT r{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
    return rectOf(r);
  }

  std::optional<rect> workAreaNear(point p) override {
    HMONITOR m = MonitorFromPoint(POINT{p.X, p.Y}, MONITOR_DEFAULTTONEAREST);
    if (!m) return std::nullopt;
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    if (!GetMonitorInfoW(m, &mi)) return std::nullopt;
    return rectOf(mi.rcWork);
  }

  point cursorPos() override {
    POINT p{};
    GetCursorPos(&p);
    return {p.x, p.y};
  }

  int dpiX() override {
    ScreenDc dc(GetDC(nullptr));
    if (!dc) return 0;
    return GetDeviceCaps(dc.get(), LOGPIXELSX);
  }

  void enableDPIAwareness() override {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (!user32) return;
    using ContextFn = BOOL(WINAPI*)(HANDLE);
    using AwareFn = BOOL(WINAPI*)();
    // Looked up at run time: older systems lack the per-monitor call.
    if (auto setContext = reinterpret_cast<ContextFn>(
            reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")))) {
      if (setContext(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)))) return;
    }
    if (auto setAware = reinterpret_cast<AwareFn>(
            reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDPIAware")))) {
      setAware();
    }
  }
};

}  // namespace

std::unique_ptr<platform::Screen> makeScreen() { return std::make_unique<WinScreen>(); }

}  // namespace pemra::win32
