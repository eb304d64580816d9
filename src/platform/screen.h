// The screen as the core sees it: work areas of monitors, the mouse cursor's
// position, the display's dots per inch (the system's and each monitor's),
// the process's scaling awareness and the high-contrast colours.
// Fallbacks (a failed query, a missing monitor) are decided by the core.
#pragma once

#include <optional>

#include "platform/geometry.h"
#include "platform/text.h"

namespace pemra::platform {

// One monitor: its full extent, its work area (without the taskbar) and its
// own dots per inch, 0 when the system cannot tell.
struct MonitorInfo {
  rect bounds;
  rect workArea;
  int dpi = 0;
};

// The system's colours while high contrast is on.
struct ContrastColours {
  Rgb window, windowText, highlight, highlightText, grayText;
  friend bool operator==(const ContrastColours&, const ContrastColours&) = default;
};

class Screen {
 public:
  virtual ~Screen() = default;
  // The primary monitor's work area as the system reports it; all zero when
  // the query failed.
  virtual rect systemWorkArea() = 0;
  // The work area of the monitor nearest to a screen point; absent when there
  // is no such monitor or its information cannot be read.
  virtual std::optional<rect> workAreaNear(point p) = 0;
  // The monitor nearest to a screen point (the same one workAreaNear finds);
  // absent when there is none or it cannot be read.
  virtual std::optional<MonitorInfo> monitorNear(point p) = 0;
  // The mouse cursor's position in screen pixels.
  virtual point cursorPos() = 0;
  // The screen's horizontal dots per inch; 0 when it cannot be read.
  virtual int dpiX() = 0;
  // Asks the system to treat the process as aware of per-monitor scaling
  // (falling back to system-wide awareness); missing functions are skipped.
  virtual void enableDPIAwareness() = 0;
  // The high-contrast colours while the user has high contrast on; absent
  // when it is off or the system has no such setting.
  virtual std::optional<ContrastColours> highContrast() = 0;
};

}  // namespace pemra::platform
