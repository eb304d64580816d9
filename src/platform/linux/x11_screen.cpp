// The screen as the X server reports it. Implements: Screen::systemWorkArea,
// workAreaNear, monitorNear, cursorPos, dpiX, enableDPIAwareness (nothing to
// do), highContrast (none). A monitor's dpi is the desktop's Xft.dpi, which
// X desktops set for every monitor alike; it is read afresh each time. Read
// through the shared query connection; without a display every answer is
// "unknown" and the core falls back as it does elsewhere.
#include "platform/linux/linux_ui.h"
#include "platform/linux/x11_display.h"

namespace pemra::linux_backend {
namespace {

class XScreen : public platform::Screen {
 public:
  rect systemWorkArea() override {
    auto monitors = sharedQuery().monitors();
    if (monitors.empty()) return {};
    // The primary monitor comes first in XRandR's list.
    return monitors.front().workArea;
  }

  std::optional<rect> workAreaNear(point p) override {
    auto monitors = sharedQuery().monitors();
    const Monitor* m = nearestMonitor(monitors, p);
    if (!m) return std::nullopt;
    return m->workArea;
  }

  std::optional<platform::MonitorInfo> monitorNear(point p) override {
    auto monitors = sharedQuery().monitors();
    const Monitor* m = nearestMonitor(monitors, p);
    if (!m) return std::nullopt;
    return platform::MonitorInfo{m->bounds, m->workArea, sharedQuery().dpi()};
  }

  std::optional<platform::ContrastColours> highContrast() override { return std::nullopt; }

  point cursorPos() override { return sharedQuery().pointer().value_or(point{}); }

  int dpiX() override { return sharedQuery().dpi(); }

  // X11 has no per-process scaling mode: programs scale by the dpi themselves.
  void enableDPIAwareness() override {}
};

}  // namespace

std::unique_ptr<platform::Screen> makeScreen() { return std::make_unique<XScreen>(); }

}  // namespace pemra::linux_backend
