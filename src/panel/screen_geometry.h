// Work areas with their fallbacks, the display scale chosen at start, the
// sizes for a monitor of another scale, the panel's corner next to the
// taskbar and the process's scaling awareness, over the platform's Screen.
#pragma once

#include "context/metrics.h"
#include "platform/geometry.h"
#include "platform/screen.h"
#include "platform/window.h"

namespace pemra {

// Used when the system cannot report the primary work area.
inline constexpr rect kFallbackWorkArea{0, 0, 1920, 1040};

// The primary monitor's work area.
rect getWorkArea(platform::Screen& screen);
// The work area of the monitor nearest to a window; the primary one when the
// window is absent or gone or its monitor is unknown.
rect workAreaForWindow(platform::Screen& screen, platform::LayeredWindow* window);
// The work area of the monitor nearest to the mouse cursor.
rect workAreaAtCursor(platform::Screen& screen);

// The screen's dots per inch over 96, or 1.0 when unknown.
double systemDPIScale(platform::Screen& screen);

// The scale factor for a number of dots per inch: dpi / 96; 1 when the dpi is
// unknown (0) or the factor falls outside 1 to 3.
double scaleForDpi(int dpi);

// The sizes for a monitor of dpi dots per inch. The start-time sizes stay
// exactly as they are when the monitor's scale is theirs or unknown (0).
UiMetrics metricsForMonitor(const UiMetrics& start, int dpi);

// The monitor edge the taskbar sits on, seen as the widest gap between the
// monitor's full extent and its work area; the bottom when there is none.
enum class TaskbarEdge { Bottom, Top, Left, Right };
TaskbarEdge taskbarEdge(const rect& bounds, const rect& workArea);

// The panel's top-left corner: 10 px from the work area's corner next to the
// taskbar (bottom right for a taskbar at the bottom or the right, top right
// for one at the top, bottom left for one at the left). A panel larger than
// the work area keeps to its left and top edges.
point panelCorner(const rect& bounds, const rect& workArea, int w, int h);

// The sizes for the display's scale; a factor outside 1 to 3 gives 1.
UiMetrics uiMetricsForScreen(platform::Screen& screen);
// Asks for the process's scaling awareness, before any window exists.
void enableDPIAwareness(platform::Screen& screen);

}  // namespace pemra
