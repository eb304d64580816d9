// Whether the user may be interrupted now: the system's own answer (a full-
// screen program, a presentation, the desktop's do-not-disturb) before an
// automatic pop-up. A back end that cannot tell says so; the core then pops
// up as it always has.
#pragma once

#include <string>

#include "platform/geometry.h"

namespace pemra::platform {

enum class Availability { Free, Busy, Unknown };

struct AttentionAnswer {
  Availability state = Availability::Unknown;
  // What the system said, for the log: the state's name, the window or the
  // property that decided, or why nothing could be read.
  std::string detail;
};

class Attention {
 public:
  virtual ~Attention() = default;
  // Asked with the point where the panel would appear (the mouse cursor): a
  // full-screen window on another monitor does not hold it. Safe from any
  // thread; answers within about a second.
  virtual AttentionAnswer userAttention(point panelAt) = 0;
};

}  // namespace pemra::platform
