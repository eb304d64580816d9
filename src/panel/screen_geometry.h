// Work areas with their fallbacks, the display scale chosen at start and the
// process's scaling awareness, over the platform's Screen.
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

// The sizes for the display's scale; a factor outside 1 to 3 gives 1.
UiMetrics uiMetricsForScreen(platform::Screen& screen);
// Asks for the process's scaling awareness, before any window exists.
void enableDPIAwareness(platform::Screen& screen);

}  // namespace pemra
