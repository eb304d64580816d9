// The notification-area icon, its tooltip, its pop-up menu and its message
// loop. run() owns the calling (main) thread until quit() has been asked for
// and the loop has ended. Every other operation is safe from any thread and
// takes effect at once, also while the menu is closed; click callbacks run on
// the loop's thread, one at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace pemra::platform {

// The handle of one menu entry, given out by addEntry/addCheckbox.
using TrayEntry = int;

class Tray {
 public:
  virtual ~Tray() = default;
  // Creates the icon, calls onReady on a task of its own once it exists, and
  // runs the message loop; onExit runs inside the loop when it ends.
  virtual void run(std::function<void()> onReady, std::function<void()> onExit) = 0;
  // Asks the loop to end; safe from any thread.
  virtual void quit() = 0;

  // The bytes of the .ico file that the program carries (empty where none is built in).
  virtual std::span<const std::uint8_t> iconFile() const = 0;
  // Shows the picture of an .ico file's bytes; unusable bytes keep the old picture.
  virtual void setIcon(std::span<const std::uint8_t> icoFile) = 0;
  // The hover text; a back end with a shorter limit cuts it at a character boundary.
  virtual void setTooltip(const std::string& text) = 0;

  // Appends a visible, enabled entry at the end of the menu.
  virtual TrayEntry addEntry(const std::string& title, const std::string& tooltip) = 0;
  virtual TrayEntry addCheckbox(const std::string& title, const std::string& tooltip,
                                bool checked) = 0;
  virtual void addSeparator() = 0;

  virtual void setTitle(TrayEntry e, const std::string& title) = 0;
  virtual void setEntryTooltip(TrayEntry e, const std::string& tooltip) = 0;
  virtual void enable(TrayEntry e) = 0;
  virtual void disable(TrayEntry e) = 0;
  virtual void setChecked(TrayEntry e, bool checked) = 0;
  virtual bool checked(TrayEntry e) const = 0;
  // A hidden entry takes no place in the menu; show puts it back at its own place.
  virtual void show(TrayEntry e) = 0;
  virtual void hide(TrayEntry e) = 0;

  virtual void onClick(TrayEntry e, std::function<void()> action) = 0;
  // A double click with the primary button on the icon.
  virtual void onDoubleClick(std::function<void()> action) = 0;
};

}  // namespace pemra::platform
