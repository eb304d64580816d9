#include "panel/screen_geometry.h"

#include <algorithm>
#include <cstdint>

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

double scaleForDpi(int dpi) {
  double s = dpi == 0 ? 1.0 : dpi / 96.0;
  return s < 1 || s > 3 ? 1.0 : s;
}

UiMetrics metricsForMonitor(const UiMetrics& start, int dpi) {
  if (dpi == 0) return start;
  double s = scaleForDpi(dpi);
  return s == start.uiScale ? start : uiMetricsFor(s);
}

TaskbarEdge taskbarEdge(const rect& bounds, const rect& workArea) {
  const std::int64_t bottom = std::int64_t{bounds.Bottom} - workArea.Bottom;
  const std::int64_t top = std::int64_t{workArea.Top} - bounds.Top;
  const std::int64_t left = std::int64_t{workArea.Left} - bounds.Left;
  const std::int64_t right = std::int64_t{bounds.Right} - workArea.Right;
  // The bottom wins ties, so a monitor without a gap keeps today's corner.
  TaskbarEdge edge = TaskbarEdge::Bottom;
  std::int64_t best = bottom;
  if (top > best) edge = TaskbarEdge::Top, best = top;
  if (left > best) edge = TaskbarEdge::Left, best = left;
  if (right > best) edge = TaskbarEdge::Right, best = right;
  return edge;
}

point panelCorner(const rect& bounds, const rect& workArea, int w, int h) {
  const rect& wa = workArea;
  const TaskbarEdge edge = taskbarEdge(bounds, wa);
  const std::int32_t right = std::max(wa.Left, wa.Right - w - 10);
  const std::int32_t bottom = std::max(wa.Top, wa.Bottom - h - 10);
  switch (edge) {
    // A panel too large for the gap keeps to the work area's left or top
    // edge, as the bottom right corner does.
    case TaskbarEdge::Top:
      return {right, std::min(wa.Top + 10, bottom)};
    case TaskbarEdge::Left:
      return {std::min(wa.Left + 10, right), bottom};
    case TaskbarEdge::Bottom:
    case TaskbarEdge::Right:
      break;
  }
  return {right, bottom};
}

void enableDPIAwareness(platform::Screen& screen) { screen.enableDPIAwareness(); }

}  // namespace pemra
