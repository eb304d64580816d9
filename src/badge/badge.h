// The floating badge: its window task, the redraw with the current counts,
// showing and hiding, the drag, the click that toggles the panel and the
// right-click menu. The window lives on the "float" task; its events arrive
// there and the drag state is touched only there. The badge's side follows the
// scale of the monitor it is on (floatSize_, atomic). The counts are stored and
// read as one pair under stateMu; floatShown is atomic; the emblem is decoded
// once, before the window exists, and only read afterwards.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "badge/logo.h"
#include "context/app.h"
#include "context/views.h"
#include "platform/geometry.h"
#include "platform/window.h"

namespace pemra {

inline constexpr const char* kFloatClass = "RavoFloatIcon";
inline constexpr const char* kFloatTitle = "Pemra";

// The badge menu's commands.
enum FloatCommand : int {
  kFloatShowCards = 1,
  kFloatCheckNow = 2,
  kFloatHideBadge = 3,
  kFloatQuit = 4,
  kFloatSnoozeHour = 5,
  kFloatSnoozeMorning = 6,
  kFloatSnoozeOpen = 7,
  kFloatResume = 8,
};

class Badge : public BadgePort, private platform::WindowEvents {
 public:
  explicit Badge(App& app);
  ~Badge() override;

  // BadgePort
  void floatUpdate(int pending, int notices) override;
  void startFloat() override;
  void floatToggle() override;
  void keepOnTop() override;
  void floatState(PortalState state) override;
  void snoozeMark(bool on) override;

  void initLogo();
  void floatRender();
  void floatShow();
  void floatHide();
  bool floatShown() const { return floatShown_.load(); }
  point floatPos();

  // One run of the window task: make the window, give it its first image,
  // run its message loop.
  void windowRun();
  // The window while it exists (tests follow it).
  std::shared_ptr<platform::LayeredWindow> window() const;

 private:
  // The window's events, on its thread.
  void onClose() override;
  void onSetCursor() override;
  void onCommand(int command) override;
  void onMouseMove(point) override;
  void onLeftDown(point) override;
  void onLeftUp(point) override;
  void onRightUp(point) override;
  void onDpiChanged(int dpi, rect suggested) override;
  void onDisplayChange() override;
  void onColoursChanged() override;

  void floatMenu();
  // The menu's entries now: the snooze choices, or resume while snoozed.
  std::vector<platform::MenuEntry> menuEntries() const;
  // True while a policy shows or hides the badge.
  bool badgeForced();
  void afterDrag(platform::LayeredWindow& win);
  void afterClick();
  // The side for the badge's monitor; the start-time side until the window
  // knows its monitor.
  int floatSize() const {
    int s = floatSize_.load();
    return s > 0 ? s : app_.ui.floatSize;
  }
  // Moves the window back inside the work area of its nearest monitor.
  void keepInside(platform::LayeredWindow& win);

  App& app_;
  std::once_flag logoOnce_;
  std::unique_ptr<const Logo> logo_;
  std::atomic<const Logo*> logoImg_{nullptr};
  std::atomic<bool> started_{false};
  std::atomic<bool> floatShown_{true};
  std::atomic<bool> snoozed_{false};
  std::atomic<int> floatSize_{0};  // 0: app_.ui's
  int floatPending_ = 0;           // under app_.stateMu, with floatNotices_
  int floatNotices_ = 0;
  PortalState floatState_ = PortalState::Ok;  // under app_.stateMu, with the counts

  mutable std::mutex winMu_;
  std::shared_ptr<platform::LayeredWindow> window_;

  // The drag, on the window's thread only.
  bool dragDown_ = false;
  bool dragMoved_ = false;
  point dragCursor0_;
  point dragWin0_;
};

}  // namespace pemra
