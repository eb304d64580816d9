#include "panel/panel.h"

#include <chrono>
#include <condition_variable>
#include <future>

#include "app/log.h"
#include "app/tasks.h"
#include "panel/card_text.h"
#include "panel/glass.h"
#include "panel/must_utf16.h"
#include "panel/screen_geometry.h"
#include "platform/screen.h"
#include "portal/links.h"
#include "reminder/refresh.h"

namespace pemra {

using namespace std::chrono_literals;

namespace {

cardSnapshot snapshotOf(const cardSec& s) {
  return {s.key, s.title, s.badge, s.titles, s.subs, s.footer, s.top, s.h};
}

}  // namespace

Panel::Panel(App& app) : app_(app), panelSecs_(makePanelSecs()) {
  lastCheckText = [this] { return pemra::lastCheckText(app_); };
  openLink = [this](const std::string& link) {
    openURL(app_.links, *app_.os.shell, *app_.os.processes, app_.tasks, link);
  };
  openSettings = [this] {
    if (app_.hooks.openSetupPage) app_.hooks.openSetupPage();
  };
}

Panel::~Panel() {
  // The window's thread must not outlive the object it reports to.
  if (auto w = window()) {
    w->destroy();
    std::unique_lock lk(winMu_);
    loopEnded_.wait_for(lk, 2s, [this] { return !loopRunning_; });
  }
  *gone_ = true;
}

// ---- sections

void Panel::fillSec(cardSec* sec, const std::vector<Item>& items, bool show) {
  if (!sec) return;
  cardRows rows = buildRows(items);
  auto write = [&] {
    std::unique_lock lk(secMu);
    sec->titles = std::move(rows.titles);
    sec->subs = std::move(rows.subs);
    sec->urls = std::move(rows.urls);
    sec->title = headingFor(sec->key);
    if (!items.empty()) {
      int arrived = sec->key == "approval" ? arrivedApproval_
                    : sec->key == "notice" ? arrivedNotice_
                                           : 0;
      sec->badge = countWithArrived(sec->key, items.size(), arrived);
      if (show) sec->closed = false;
      if (sec->order == 0) {
        sec->order = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         app_.os.clock->now().time_since_epoch())
                         .count();
      }
    } else {
      sec->badge.clear();
      sec->order = 0;
    }
  };
  changeRows(write, show);
}

void Panel::changeRows(const std::function<void()>& write, bool show) {
  // The rows change on the window's thread, right before the layout that
  // shows them, so that no drawing ever sees a layout made for other rows.
  if (!awaitWindow()) {
    write();
    return;
  }
  std::string lastCheck = lastCheckText ? lastCheckText() : std::string();
  if (!onWindow(
          [&] {
            write();
            relayoutHere(show, lastCheck);
          },
          true)) {
    write();
  }
}

void Panel::stateCard(PortalState state) {
  cardSec* sec = secByKey("token");
  if (!sec) return;
  const bool on = state == PortalState::TokenInvalid;
  {
    std::shared_lock lk(secMu);
    // Once: a card that is there (open or closed by the user) is not shown again.
    if (on == !sec->titles.empty()) return;
  }
  auto write = [&] {
    std::unique_lock lk(secMu);
    if (on) {
      sec->title = kTokenCardTitle;
      sec->badge.clear();
      sec->titles = {kTokenCardRow};
      sec->subs = {kTokenCardSub};
      sec->urls = {""};
      sec->closed = false;
      sec->order = 1;  // above every card of the lists
    } else {
      sec->titles.clear();
      sec->subs.clear();
      sec->urls.clear();
      sec->order = 0;
    }
  };
  changeRows(write, on);
}

void Panel::panelUpdate(const std::vector<Item>& items, bool show) {
  fillSec(secByKey("approval"), items, show);
}
void Panel::noticeUpdate(const std::vector<Item>& items, bool show) {
  fillSec(secByKey("notice"), items, show);
}
void Panel::newsUpdate(const std::vector<Item>& items, bool show) {
  fillSec(secByKey("news"), items, show);
}

// ---- layout

bool Panel::awaitWindow() {
  if (!window()) startPanel();
  for (int i = 0; i < 40 && !window(); ++i) app_.os.clock->sleepFor(10ms);
  return window() != nullptr;
}

void Panel::relayout(bool show) {
  if (!awaitWindow()) return;
  std::string lastCheck = lastCheckText ? lastCheckText() : std::string();
  onWindow([&] { relayoutHere(show, lastCheck); }, true);
}

void Panel::relayoutHere(bool show, const std::string& lastCheck) {
  auto w = window();
  if (!w) return;
  // Sized for the monitor the panel opens on: the one under the mouse.
  platform::Screen& screen = *app_.os.screen;
  const std::optional<platform::MonitorInfo> mon = screen.monitorNear(screen.cursorPos());
  const UiMetrics m = metricsForMonitor(app_.ui, mon ? mon->dpi : 0);
  int total = 2 * m.panelMargin;
  {
    std::unique_lock lk(secMu);
    metrics_ = m;
    cardSec* status = secByKey("status");
    if (status) {
      status->badge.clear();
      status->titles.clear();
      status->subs.clear();
      status->urls.clear();
      status->closed = false;
    }
    std::vector<cardSec*> vis = visibleSecs(panelSecs_);
    if (vis.empty()) {
      if (show && status) {
        status->title = "Pemra";
        status->titles = {"现在没有待办，也没有未读公告"};
        status->subs = {"上次检查 " + lastCheck};
        status->urls = {app_.links.portalBase + "/portal/mine.html"};
        vis = {status};
      } else {
        lk.unlock();
        panelHide();
        return;
      }
    }
    for (std::size_t i = 0; i < vis.size(); ++i) {
      vis[i]->h = cardHeight(*vis[i], m);
      total += vis[i]->h;
      if (i > 0) total += m.cardGap;
    }
    int y = m.panelMargin;
    for (cardSec* c : vis) {
      c->top = y;
      y += c->h + m.cardGap;
    }
  }

  panelRect r;
  r.panelW = 2 * m.panelMargin + m.cardW;
  r.panelH = total;
  // Without the monitor's full extent the corner is the bottom right one.
  const rect wa = mon ? mon->workArea : getWorkArea(screen);
  const point at = panelCorner(mon ? mon->bounds : wa, wa, r.panelW, r.panelH);
  r.panelX = at.X;
  r.panelY = at.Y;
  {
    std::unique_lock lk(secMu);
    rect_ = r;
  }
  if (show) {
    w->show(false);
    app_.os.clock->sleepFor(40ms);
  }
  redraw();
  if (show) {
    {
      std::unique_lock lk(secMu);
      panelShown_ = true;
    }
    w->show(true);
    app_.badge->keepOnTop();
  }
}

// ---- drawing

void Panel::redraw() {
  auto w = window();
  if (!w) return;
  UiMetrics m;
  panelRect r;
  std::vector<cardSnapshot> cards;
  hoverState hover;
  {
    std::shared_lock lk(secMu);
    m = metrics_;
    r = rect_;
    if (r.panelW <= 0 || r.panelH <= 0) return;
    for (cardSec* c : visibleSecs(panelSecs_)) cards.push_back(snapshotOf(*c));
    hover = {hoverKey_, hoverRow_};
  }
  if (!panelDIB_ || panelDIB_->width() != r.panelW || panelDIB_->height() != r.panelH) {
    panelDIB_.reset();
    panelDIB_ = app_.os.windows->newSurface(r.panelW, r.panelH);
  }
  if (!panelDIB_) return;
  auto bits = panelDIB_->bits();
  if (bits.empty()) return;

  std::vector<glassCard> glassCards;
  for (const auto& c : cards) glassCards.push_back({c.key, c.top, c.h});
  // High contrast replaces the glass with the system's own colours.
  const std::optional<platform::ContrastColours> hc = app_.os.screen->highContrast();
  const cardColours colours = hc ? contrastCardColours(*hc) : cardColours{};
  if (hc) {
    redrawContrast(bits, r.panelW, r.panelH, glassCards, m, hover, *hc);
  } else {
    redrawGlass(bits, r.panelW, r.panelH, glassCards, m, hover);
  }
  std::vector<std::uint8_t> glass(bits.begin(), bits.end());

  auto fonts = panelFonts(m);
  auto painter = app_.os.text->begin(*panelDIB_, fonts);
  for (const auto& c : cards) {
    cardLayer layer = layoutCardText(c, m, colours);
    for (const auto& s : layer.steps) {
      if (s.fill) {
        painter->fillRoundRect(s.r, 10, s.colour);
      } else {
        painter->drawText(s.font, mustUTF16(s.text), s.r, s.flags, s.colour);
      }
    }
    std::unique_lock lk(secMu);
    if (cardSec* sec = secByKey(c.key)) {
      sec->hit = std::move(layer.hit);
      sec->closeR = layer.closeR;
    }
  }
  alphaRepair(bits, glass);
  w->update(*panelDIB_, {r.panelX, r.panelY});
  painter.reset();  // the fonts go only after the window has taken the image
}

// ---- window

void Panel::startPanel() {
  if (panelStarted_.exchange(true)) return;
  app_.tasks.loopSafe("panel", [this, gone = gone_] {
    if (*gone) return;
    windowTask();
  });
}

void Panel::windowTask() {
  platform::WindowSpec spec{"RavoApprovalPanel", "Pemra", 0, 0, app_.ui.cardW, 200, false};
  {
    std::lock_guard lk(winMu_);
    windowThread_ = std::this_thread::get_id();
    loopRunning_ = true;
  }
  // Kept until the loop has ended, whatever happens to panelHwnd meanwhile.
  std::shared_ptr<platform::LayeredWindow> w = app_.os.windows->create(spec, *this);
  {
    std::lock_guard lk(winMu_);
    panelHwnd_ = w;
  }
  app_.os.windows->runMessageLoop();
  std::lock_guard lk(winMu_);
  if (panelHwnd_ == w) panelHwnd_.reset();
  windowThread_ = {};
  loopRunning_ = false;
  loopEnded_.notify_all();
}

std::shared_ptr<platform::LayeredWindow> Panel::window() const {
  std::lock_guard lk(winMu_);
  return panelHwnd_ && panelHwnd_->exists() ? panelHwnd_ : nullptr;
}

bool Panel::onWindowThread() const {
  std::lock_guard lk(winMu_);
  return windowThread_ == std::this_thread::get_id();
}

bool Panel::onWindow(const std::function<void()>& work, bool wait) {
  auto w = window();
  if (!w) return false;
  platform::System& sys = *app_.os.system;
  if (onWindowThread()) {
    runGuarded(sys, "panel", work);
    return true;
  }
  if (!wait) {
    w->post([&sys, work] { runGuarded(sys, "panel", work); });
    return true;
  }
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  w->post([&sys, &work, done] {
    runGuarded(sys, "panel", work);
    done->set_value();
  });
  try {
    finished.get();
    return true;
  } catch (const std::future_error&) {
    return false;  // the window went before the work could run
  }
}

void Panel::arrivedWhileHeld(int approval, int notices) {
  std::unique_lock lk(secMu);
  arrivedApproval_ = approval;
  arrivedNotice_ = notices;
}

void Panel::panelHide() {
  {
    std::unique_lock lk(secMu);
    // Said once: the next showing has the plain counts.
    arrivedApproval_ = arrivedNotice_ = 0;
    hoverKey_.clear();
    hoverRow_ = -1;
    panelShown_ = false;
  }
  if (auto w = window()) w->show(false);
}

bool Panel::panelVisible() {
  std::shared_lock lk(secMu);
  return panelShown_;
}

void Panel::onPaint() { redraw(); }

void Panel::onClose() { panelHide(); }

void Panel::relayoutLater() {
  // Posted, not run here: the system may send these messages from inside the
  // window update that a drawing is making, which must end before the next.
  auto w = window();
  if (!w) return;
  w->post([this] {
    if (panelVisible()) relayoutHere(false, lastCheckText ? lastCheckText() : std::string());
  });
}

// The panel places itself: it is laid out again for the monitor under the
// mouse, at that monitor's scale and on its work area.
void Panel::onDpiChanged(int, rect) { relayoutLater(); }

void Panel::onDisplayChange() { relayoutLater(); }

void Panel::onColoursChanged() { redraw(); }

void Panel::onDestroy() {
  std::lock_guard lk(winMu_);
  panelHwnd_.reset();
}

void Panel::onSetCursor() {
  if (auto w = window()) w->setCursor(platform::Cursor::Arrow);
}

void Panel::onMouseMove(point p) {
  std::string key;
  int row = -1;
  {
    std::shared_lock lk(secMu);
    for (cardSec* c : visibleSecs(panelSecs_)) {
      if (c->closeR.contains(p)) {
        key = c->key;
        row = -2;
        break;
      }
      for (std::size_t i = 0; i < c->hit.size(); ++i) {
        if (c->hit[i].contains(p)) {
          key = c->key;
          row = static_cast<int>(i);
          break;
        }
      }
      if (row != -1) break;
    }
  }
  bool changed;
  {
    std::unique_lock lk(secMu);
    changed = key != hoverKey_ || row != hoverRow_;
    hoverKey_ = key;
    hoverRow_ = row;
  }
  if (auto w = window())
    w->setCursor(row >= 0 || row == -2 ? platform::Cursor::Hand : platform::Cursor::Arrow);
  if (changed) redraw();
}

void Panel::onLeftUp(point p) {
  hitInfo hit;
  bool found = false, settings = false;
  {
    std::shared_lock lk(secMu);
    for (cardSec* c : visibleSecs(panelSecs_)) {
      if (c->closeR.contains(p)) {
        hit.close = true;
        hit.key = c->key;
        found = true;
        break;
      }
      for (std::size_t i = 0; i < c->hit.size(); ++i) {
        if (!c->hit[i].contains(p)) continue;
        if (c->key == "token") {
          settings = true;
          found = true;
        } else if (i < c->urls.size()) {
          hit.url = c->urls[i];
          found = true;
        }
        break;
      }
      if (found) break;
    }
  }
  if (!found) return;
  if (settings) {
    if (openSettings) openSettings();
    return;
  }
  if (hit.close) {
    {
      std::unique_lock lk(secMu);
      if (cardSec* s = secByKey(hit.key)) s->closed = true;
    }
    relayout(false);
    return;
  }
  if (!hit.url.empty() && openLink) openLink(hit.url);
}

Panel::view Panel::snapshot() const {
  std::shared_lock lk(secMu);
  view v;
  auto& secs = const_cast<sectionList&>(panelSecs_);
  for (cardSec* c : visibleSecs(secs)) v.visible.push_back(*c);
  v.where = rect_;
  v.metrics = metrics_;
  v.shown = panelShown_;
  v.hoverKey = hoverKey_;
  v.hoverRow = hoverRow_;
  return v;
}

}  // namespace pemra
