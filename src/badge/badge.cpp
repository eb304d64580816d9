#include "badge/badge.h"

#include <exception>
#include <string>

#include "app/log.h"
#include "badge/badge_render.h"
#include "badge/float_geometry.h"
#include "context/quit.h"
#include "context/settings.h"
#include "panel/screen_geometry.h"
#include "reminder/moment.h"
#include "reminder/notices.h"
#include "reminder/refresh.h"

namespace pemra {

namespace {

// A press stays a click until the cursor is more than this far on either axis.
constexpr int kDragSlop = 3;

}  // namespace

Badge::Badge(App& app) : app_(app) {}

Badge::~Badge() = default;

void Badge::initLogo() {
  std::call_once(logoOnce_, [this] {
    auto logo = loadEmblem();
    if (!logo) return;  // never drawn: the window stays without an image
    logo_ = std::make_unique<const Logo>(std::move(*logo));
    logoImg_.store(logo_.get());
  });
}

std::shared_ptr<platform::LayeredWindow> Badge::window() const {
  std::lock_guard lk(winMu_);
  return window_;
}

void Badge::startFloat() {
  if (started_.exchange(true)) return;
  initLogo();
  app_.tasks.loopSafe("float", [this] { windowRun(); });
}

point Badge::floatPos() {
  std::int64_t x, y;
  {
    std::lock_guard lk(app_.stateMu);
    x = app_.cfg.FloatX;
    y = app_.cfg.FloatY;
  }
  return floatPosIn(x, y, getWorkArea(*app_.os.screen), floatSize());
}

void Badge::windowRun() {
  // Sized for the monitor the badge opens on, then placed with that size.
  const point first = floatPos();
  const std::optional<platform::MonitorInfo> mon = app_.os.screen->monitorNear(first);
  floatSize_.store(metricsForMonitor(app_.ui, mon ? mon->dpi : 0).floatSize);
  const point at = floatPos();
  const int S = floatSize();
  platform::WindowSpec spec{kFloatClass, kFloatTitle, at.X, at.Y, S, S, true};
  std::shared_ptr<platform::LayeredWindow> win = app_.os.windows->create(spec, *this);
  if (!win) return;  // loopSafe tries again
  {
    std::lock_guard lk(winMu_);
    window_ = win;
  }
  floatRender();
  app_.os.windows->runMessageLoop();
}

void Badge::floatRender() {
  try {
    const Logo* logo = logoImg_.load();
    std::shared_ptr<platform::LayeredWindow> win = window();
    if (!win || !logo) return;
    const int S = floatSize();
    int pending, notices;
    PortalState state;
    {
      std::lock_guard lk(app_.stateMu);
      pending = floatPending_;
      notices = floatNotices_;
      state = floatState_;
    }
    // The surface is the drawing's one image; it is drawn into directly.
    std::unique_ptr<platform::Surface> surface = app_.os.windows->newSurface(S, S);
    if (!surface) return;
    std::span<std::uint8_t> bits = surface->bits();
    if (bits.size() != static_cast<std::size_t>(S) * S * 4) return;
    const std::optional<platform::ContrastColours> hc = app_.os.screen->highContrast();
    drawBadgeImage(bits, *logo, S, pending, notices, markOf(state), snoozed_.load(),
                   hc ? &*hc : nullptr);
    const rect r = win->windowRect();
    win->update(*surface, {r.Left, r.Top});
  } catch (const std::exception& e) {
    logf("[panic] floatRender: %v", e.what());
  } catch (...) {
    logf("[panic] floatRender: %v", "unknown exception");
  }
}

void Badge::floatState(PortalState state) {
  {
    std::lock_guard lk(app_.stateMu);
    floatState_ = state;
  }
  floatRender();
}

void Badge::floatUpdate(int pending, int notices) {
  {
    std::lock_guard lk(app_.stateMu);
    floatPending_ = pending;
    floatNotices_ = notices;
  }
  floatRender();
  if (pending + notices <= 0) return;  // redrawn, but not brought back
  bool wanted;
  {
    std::lock_guard lk(app_.stateMu);
    wanted = app_.cfg.FloatOn.value_or(true);
  }
  if (wanted && !floatShown_.load()) floatShow();
}

void Badge::floatShow() {
  floatShown_.store(true);
  if (auto win = window()) win->show(true);
}

void Badge::floatHide() {
  floatShown_.store(false);
  if (auto win = window()) win->show(false);
}

bool Badge::badgeForced() {
  std::lock_guard lk(app_.stateMu);
  return app_.policy.badgeOn.has_value();
}

void Badge::floatToggle() {
  // A policy decides the badge: the user's toggle changes nothing.
  if (badgeForced()) return;
  if (floatShown_.load()) {
    floatHide();
  } else {
    floatShow();
  }
  changeSettings(app_, [this](Config& cfg) {
    cfg.FloatOn = floatShown_.load();
    return true;
  });
}

void Badge::keepOnTop() {
  // Raised from the badge's own thread, so the caller never waits for it.
  if (auto win = window()) win->post([win] { win->keepOnTop(); });
}

void Badge::snoozeMark(bool on) {
  if (snoozed_.exchange(on) != on) floatRender();
}

void Badge::onClose() { floatHide(); }

void Badge::onSetCursor() {
  if (auto win = window()) win->setCursor(platform::Cursor::Arrow);
}

void Badge::onCommand(int command) {
  switch (command) {
    case kFloatShowCards:
      showAllCards(app_);
      break;
    case kFloatCheckNow:
      startManualCheck(app_);
      break;
    case kFloatHideBadge: {
      if (badgeForced()) break;
      floatHide();
      changeSettings(app_, [](Config& cfg) {
        cfg.FloatOn = false;
        return true;
      });
      break;
    }
    case kFloatQuit:
      quitApp(app_);
      break;
    case kFloatSnoozeHour:
      snoozePopups(app_, SnoozeChoice::OneHour);
      break;
    case kFloatSnoozeMorning:
      snoozePopups(app_, SnoozeChoice::TomorrowMorning);
      break;
    case kFloatSnoozeOpen:
      snoozePopups(app_, SnoozeChoice::UntilResumed);
      break;
    case kFloatResume:
      resumePopups(app_);
      break;
    default:
      break;
  }
}

void Badge::onLeftDown(point) {
  auto win = window();
  if (!win) return;
  win->setCapture();
  dragDown_ = true;
  dragMoved_ = false;
  dragCursor0_ = app_.os.screen->cursorPos();
  const rect r = win->windowRect();
  dragWin0_ = {r.Left, r.Top};
}

void Badge::onMouseMove(point) {
  if (!dragDown_) return;
  auto win = window();
  if (!win) return;
  // The screen position, not the message's: the window moves under the cursor.
  const point p = app_.os.screen->cursorPos();
  const int dx = p.X - dragCursor0_.X, dy = p.Y - dragCursor0_.Y;
  if (dx < -kDragSlop || dx > kDragSlop || dy < -kDragSlop || dy > kDragSlop) dragMoved_ = true;
  if (dragMoved_) win->move(dragWin0_.X + dx, dragWin0_.Y + dy, floatSize(), floatSize());
}

void Badge::onLeftUp(point) {
  auto win = window();
  if (win) win->releaseCapture();
  if (dragDown_) {
    if (dragMoved_) {
      if (win) afterDrag(*win);
    } else {
      afterClick();
    }
  }
  dragDown_ = false;
}

void Badge::keepInside(platform::LayeredWindow& win) {
  const rect r = win.windowRect();
  const rect wa = workAreaForWindow(*app_.os.screen, &win);
  const point p = clampFloatPos(r.Left, r.Top, wa, floatSize());
  if (p.X != r.Left || p.Y != r.Top) win.move(p.X, p.Y, floatSize(), floatSize());
}

void Badge::afterDrag(platform::LayeredWindow& win) {
  keepInside(win);
  const rect r = win.windowRect();
  const point p{r.Left, r.Top};
  // Saved after every drag, moved back or not.
  changeSettings(app_, [p](Config& cfg) {
    cfg.FloatX = p.X;
    cfg.FloatY = p.Y;
    return true;
  });
}

void Badge::afterClick() {
  if (app_.panel->panelVisible()) {
    app_.panel->panelHide();
    return;
  }
  logf("悬浮球点击：打开卡片");
  openAllCards(app_);
}

void Badge::onRightUp(point) { floatMenu(); }

std::vector<platform::MenuEntry> Badge::menuEntries() const {
  std::vector<platform::MenuEntry> entries = {
      {kFloatShowCards, "显示提示面板"},
      {kFloatCheckNow, "立即检查"},
  };
  if (snoozeView(app_).on) {
    entries.push_back({kFloatResume, "恢复弹出"});
  } else {
    entries.push_back({kFloatSnoozeHour, "暂停弹出：1 小时"});
    entries.push_back({kFloatSnoozeMorning, "暂停弹出：到明天 08:00"});
    entries.push_back({kFloatSnoozeOpen, "暂停弹出：直到我恢复"});
  }
  entries.push_back({kFloatHideBadge, "隐藏悬浮图标（托盘里可再打开）"});
  entries.push_back({kFloatQuit, "退出Pemra"});
  return entries;
}

void Badge::onDpiChanged(int dpi, rect suggested) {
  auto win = window();
  if (!win) return;
  const int S = metricsForMonitor(app_.ui, dpi).floatSize;
  if (S == floatSize()) return;
  floatSize_.store(S);
  // The system's proposal keeps the badge where it was on its new monitor.
  win->move(suggested.Left, suggested.Top, S, S);
  floatRender();
  if (!dragDown_) keepInside(*win);
}

void Badge::onDisplayChange() {
  // A monitor that went away or shrank may have taken the badge with it.
  if (auto win = window()) keepInside(*win);
}

void Badge::onColoursChanged() { floatRender(); }

void Badge::floatMenu() {
  auto win = window();
  if (!win) return;
  const std::vector<platform::MenuEntry> entries = menuEntries();
  const MenuPlace place =
      floatMenuPlace(win->windowRect(), workAreaForWindow(*app_.os.screen, win.get()),
                     static_cast<int>(entries.size()));
  const int command = win->popupMenu(entries, place.at, place.bottomAlign);
  if (command > 0) onCommand(command);
}

}  // namespace pemra
