// The card panel: its sections, layout, drawing and window, behind the
// engine's PanelPort.
//
// Threads: layout and drawing run only on the panel's window thread (the
// "panel" task). Other tasks post their fills and relayouts to it and wait
// (a fill writes its rows there too, right before its layout); panelHide
// from another task changes the state at once and queues the hiding. secMu
// guards the sections, panelShown, the hover state, panelRect and the
// metrics of the last layout, and is
// never held across a window call, a wait or a drawing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "context/app.h"
#include "panel/focus_nav.h"
#include "panel/sections.h"
#include "platform/window.h"

namespace pemra {

struct panelRect {
  std::int32_t panelX = 0, panelY = 0, panelW = 0, panelH = 0;
  friend bool operator==(const panelRect&, const panelRect&) = default;
};

class Panel : public PanelPort, private platform::WindowEvents {
 public:
  explicit Panel(App& app);
  ~Panel() override;
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

  // PanelPort
  void panelUpdate(const std::vector<Item>& items, bool show) override;
  void noticeUpdate(const std::vector<Item>& items, bool show) override;
  void newsUpdate(const std::vector<Item>& items, bool show) override;
  void relayout(bool show) override;
  void panelHide() override;
  bool panelVisible() override;
  void startPanel() override;
  void stateCard(PortalState state) override;
  void arrivedWhileHeld(int approval, int notices) override;
  bool hotkeyChanged() override;

  // Replaces a section's rows, heading, count and order, then relayout(show).
  // An absent section is ignored.
  void fillSec(cardSec* sec, const std::vector<Item>& items, bool show);
  cardSec* secByKey(std::string_view key) { return pemra::secByKey(panelSecs_, key); }

  // What the panel asks of other subsystems (the engine's last-check text and
  // the link check); tests replace them before the first use.
  std::function<std::string()> lastCheckText;
  std::function<void(const std::string&)> openLink;
  // The token card's row: the settings page (app.hooks.openSetupPage).
  std::function<void()> openSettings;

  // A copy of the state, for tests and diagnostics.
  struct view {
    std::vector<cardSec> visible;  // in display order
    panelRect where;
    UiMetrics metrics;  // the sizes of the last layout
    bool shown = false;
    std::string hoverKey;
    int hoverRow = -1;
    focusSpot focus;
    std::string hotkey;  // the shortcut held now; empty for none
  };
  view snapshot() const;
  std::shared_ptr<platform::LayeredWindow> window() const;

 private:
  // Window events, on the window's thread.
  void onPaint() override;
  void onClose() override;
  void onDestroy() override;
  void onSetCursor() override;
  void onMouseMove(point p) override;
  void onLeftUp(point p) override;
  void onDpiChanged(int dpi, rect suggested) override;
  void onDisplayChange() override;
  void onColoursChanged() override;
  void onHotkey() override;
  void onKey(platform::Key k, bool shift) override;
  void onFocusLost() override;
  std::optional<platform::AccessNode> accessTree() override;

  // Grabs the configured shortcut on the window's thread and logs the outcome.
  bool grabHotkeyHere(platform::LayeredWindow& w);
  // The visible cards as the focus sees them. Caller holds secMu.
  std::vector<focusCard> focusCards();
  // A new focus: drawn, and told to screen readers.
  void setFocus(const focusSpot& f);
  // What a click or Enter on a row does: the link, or the settings page.
  void openRow(const std::string& key, int row);
  void closeCard(const std::string& key);

  void windowTask();
  // Starts the window task when needed and waits up to about 400 ms for the window.
  bool awaitWindow();
  bool onWindowThread() const;
  // Runs work on the window's thread: inline when already there, else posted
  // (and waited for when wait). False when there is no window.
  bool onWindow(const std::function<void()>& work, bool wait);
  void relayoutHere(bool show, const std::string& lastCheck);
  // Runs write (which changes sections under secMu) and then the layout, both
  // on the window's thread when there is a window.
  void changeRows(const std::function<void()>& write, bool show);
  // A relayout of the shown panel, queued to the window's thread.
  void relayoutLater();
  void redraw();

  App& app_;
  mutable std::shared_mutex secMu;
  sectionList panelSecs_;
  bool panelShown_ = false;
  std::string hoverKey_;
  int hoverRow_ = -1;
  focusSpot focus_;
  std::string hotkeyHeld_;
  bool refocusing_ = false;  // window thread only: a relayout hides and shows a focused panel
  panelRect rect_;
  // Rows that came while pop-ups were held, per card, until the panel hides.
  int arrivedApproval_ = 0;
  int arrivedNotice_ = 0;
  UiMetrics metrics_;  // the last layout's, for its monitor; set with rect_

  std::unique_ptr<platform::Surface> panelDIB_;  // window thread only

  std::atomic<bool> panelStarted_{false};
  // Set when the object is gone, so a restarted window task does nothing.
  std::shared_ptr<std::atomic<bool>> gone_ = std::make_shared<std::atomic<bool>>(false);
  mutable std::mutex winMu_;
  std::condition_variable loopEnded_;
  bool loopRunning_ = false;
  std::shared_ptr<platform::LayeredWindow> panelHwnd_;
  std::thread::id windowThread_;
};

}  // namespace pemra
