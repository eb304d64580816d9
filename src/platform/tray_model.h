// The menu state that every tray back end keeps: the entries in their fixed
// order with title, tooltip, check mark, enabled and visible state, and the
// click actions. A back end derives from it and adds the icon and the loop;
// it reads a snapshot when it opens the menu and calls click() for a chosen
// entry. Callbacks are copied out of the lock before they run, so an action
// may change the menu itself.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/tray.h"

namespace pemra::platform {

struct TrayEntryState {
  bool separator = false;
  bool checkbox = false;
  std::string title;
  std::string tooltip;
  bool checked = false;
  bool enabled = true;
  bool visible = true;
};

class TrayModel : public Tray {
 public:
  TrayEntry addEntry(const std::string& title, const std::string& tooltip) override;
  TrayEntry addCheckbox(const std::string& title, const std::string& tooltip,
                        bool checked) override;
  void addSeparator() override;
  void setTitle(TrayEntry e, const std::string& title) override;
  void setEntryTooltip(TrayEntry e, const std::string& tooltip) override;
  void enable(TrayEntry e) override;
  void disable(TrayEntry e) override;
  void setChecked(TrayEntry e, bool checked) override;
  bool checked(TrayEntry e) const override;
  void show(TrayEntry e) override;
  void hide(TrayEntry e) override;
  void onClick(TrayEntry e, std::function<void()> action) override;
  void onDoubleClick(std::function<void()> action) override;

  // Every entry and separator in menu order; an entry's handle is its index.
  std::vector<TrayEntryState> entries() const;
  std::optional<TrayEntryState> entry(TrayEntry e) const;
  // Runs the entry's action (when it has one); the caller is the loop's thread.
  // Returns false for an unknown handle, a separator, a disabled or hidden
  // entry, or one without action.
  bool click(TrayEntry e);
  bool doubleClick();

 protected:
  // Called after every change of an entry, without the lock held.
  virtual void menuChanged() {}

 private:
  template <typename F>
  void change(TrayEntry e, F&& f);
  TrayEntry append(TrayEntryState s);

  mutable std::mutex mu_;
  std::vector<TrayEntryState> entries_;
  std::vector<std::function<void()>> actions_;
  std::function<void()> doubleClick_;
};

}  // namespace pemra::platform
