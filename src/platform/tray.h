// The notification-area icon and its message loop. run() owns the calling
// (main) thread until quit() has been asked for and the loop has ended.
#pragma once

#include <functional>

namespace pemra::platform {

class Tray {
 public:
  virtual ~Tray() = default;
  // Creates the icon, calls onReady on a task of its own once it exists, and
  // runs the message loop; onExit runs inside the loop when it ends.
  virtual void run(std::function<void()> onReady, std::function<void()> onExit) = 0;
  // Asks the loop to end; safe from any thread.
  virtual void quit() = 0;
};

}  // namespace pemra::platform
