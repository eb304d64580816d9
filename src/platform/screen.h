// The screen as the core sees it: work areas of monitors, the mouse cursor's
// position, the display's dots per inch and the process's scaling awareness.
// Fallbacks (a failed query, a missing monitor) are decided by the core.
#pragma once

#include <optional>

#include "platform/geometry.h"

namespace pemra::platform {

class Screen {
 public:
  virtual ~Screen() = default;
  // The primary monitor's work area as the system reports it; all zero when
  // the query failed.
  virtual rect systemWorkArea() = 0;
  // The work area of the monitor nearest to a screen point; absent when there
  // is no such monitor or its information cannot be read.
  virtual std::optional<rect> workAreaNear(point p) = 0;
  // The mouse cursor's position in screen pixels.
  virtual point cursorPos() = 0;
  // The screen's horizontal dots per inch; 0 when it cannot be read.
  virtual int dpiX() = 0;
  // Asks the system to treat the process as aware of per-monitor scaling
  // (falling back to system-wide awareness); missing functions are skipped.
  virtual void enableDPIAwareness() = 0;
};

}  // namespace pemra::platform
