#include "panel/screen_geometry.h"

namespace pemra {

rect getWorkArea(platform::Screen& screen) {
  rect r = screen.systemWorkArea();
  return r.Right == 0 ? kFallbackWorkArea : r;
}

rect workAreaForWindow(platform::Screen& screen, platform::LayeredWindow* window) {
  if (window && window->exists()) {
    if (auto wa = window->monitorWorkArea()) return *wa;
  }
  return getWorkArea(screen);
}

rect workAreaAtCursor(platform::Screen& screen) {
  if (auto wa = screen.workAreaNear(screen.cursorPos())) return *wa;
  return getWorkArea(screen);
}

double systemDPIScale(platform::Screen& screen) {
  int dpi = screen.dpiX();
  return dpi == 0 ? 1.0 : dpi / 96.0;
}

UiMetrics uiMetricsForScreen(platform::Screen& screen) {
  double s = systemDPIScale(screen);
  if (s < 1 || s > 3) s = 1;
  return uiMetricsFor(s);
}

void enableDPIAwareness(platform::Screen& screen) { screen.enableDPIAwareness(); }

}  // namespace pemra
