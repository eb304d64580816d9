// The screen. Implements: Screen::systemWorkArea, workAreaNear, monitorNear,
// cursorPos, dpiX, enableDPIAwareness, highContrast. A monitor's own dpi comes
// from shcore's GetDpiForMonitor, looked up at run time (older systems lack it).
#include <windows.h>

#include "platform/win32/win_handles.h"
#include "platform/win32/win_ui.h"

namespace pemra::win32 {
namespace {

rect rectOf(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

platform::Rgb rgbOf(COLORREF c) { return {GetRValue(c), GetGValue(c), GetBValue(c)}; }

// 0 when the system cannot tell.
int monitorDpi(HMONITOR m) {
  using DpiFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  static const DpiFn getDpi = [] {
    HMODULE shcore = LoadLibraryW(L"shcore.dll");  // kept for the run
    return shcore ? reinterpret_cast<DpiFn>(
                        reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")))
                  : nullptr;
  }();
  if (!getDpi) return 0;
  UINT x = 0, y = 0;
  constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI
  if (FAILED(getDpi(m, kEffectiveDpi, &x, &y))) return 0;
  return static_cast<int>(x);
}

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

  std::optional<platform::MonitorInfo> monitorNear(point p) override {
    HMONITOR m = MonitorFromPoint(POINT{p.X, p.Y}, MONITOR_DEFAULTTONEAREST);
    if (!m) return std::nullopt;
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    if (!GetMonitorInfoW(m, &mi)) return std::nullopt;
    return platform::MonitorInfo{rectOf(mi.rcMonitor), rectOf(mi.rcWork), monitorDpi(m)};
  }

  std::optional<platform::ContrastColours> highContrast() override {
    HIGHCONTRASTW hc{};
    hc.cbSize = sizeof(hc);
    if (!SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(hc), &hc, 0)) return std::nullopt;
    if (!(hc.dwFlags & HCF_HIGHCONTRASTON)) return std::nullopt;
    return platform::ContrastColours{
        rgbOf(GetSysColor(COLOR_WINDOW)), rgbOf(GetSysColor(COLOR_WINDOWTEXT)),
        rgbOf(GetSysColor(COLOR_HIGHLIGHT)), rgbOf(GetSysColor(COLOR_HIGHLIGHTTEXT)),
        rgbOf(GetSysColor(COLOR_GRAYTEXT))};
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
