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
#include "reminder/notices.h"
#include "reminder/refresh.h"
#include "util/shortcut.h"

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
    if (!focus_.none()) focus_ = reconcile(focusCards(), focus_);
    // Hiding a panel that has the keyboard takes the keyboard away; it comes back below.
    refocusing_ = show && !focus_.none();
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
    if (refocusing_) w->takeFocus();
    app_.badge->keepOnTop();
  }
  refocusing_ = false;
}

// ---- drawing

void Panel::redraw() {
  auto w = window();
  if (!w) return;
  UiMetrics m;
  panelRect r;
  std::vector<cardSnapshot> cards;
  hoverState hover;
  focusSpot focus;
  {
    std::shared_lock lk(secMu);
    m = metrics_;
    r = rect_;
    focus = focus_;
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

  // High contrast replaces the glass with the system's own colours.
  const std::optional<platform::ContrastColours> hc = app_.os.screen->highContrast();
  const cardColours colours = hc ? contrastCardColours(*hc) : cardColours{};
  std::vector<cardLayer> layers;
  for (const auto& c : cards) layers.push_back(layoutCardText(c, m, colours));
  std::vector<glassCard> glassCards;
  for (const auto& c : cards) glassCards.push_back({c.key, c.top, c.h});
  if (hc) {
    redrawContrast(bits, r.panelW, r.panelH, glassCards, m, hover, *hc);
  } else {
    redrawGlass(bits, r.panelW, r.panelH, glassCards, m, hover);
  }
  // The focus ring belongs to the glass: the alpha repair keeps it whole.
  for (std::size_t i = 0; i < cards.size(); ++i) {
    if (focus.none() || cards[i].key != focus.key) continue;
    const cardLayer& l = layers[i];
    if (focus.row == kFocusClose) drawFocusRing(bits, r.panelW, r.panelH, l.closeR, m);
    if (focus.row >= 0 && static_cast<std::size_t>(focus.row) < l.hit.size())
      drawFocusRing(bits, r.panelW, r.panelH, l.hit[static_cast<std::size_t>(focus.row)], m);
  }
  std::vector<std::uint8_t> glass(bits.begin(), bits.end());

  auto fonts = panelFonts(m);
  auto painter = app_.os.text->begin(*panelDIB_, fonts);
  for (std::size_t i = 0; i < cards.size(); ++i) {
    const auto& c = cards[i];
    cardLayer& layer = layers[i];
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
  if (w) grabHotkeyHere(*w);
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
    focus_ = {};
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
    closeCard(hit.key);
    return;
  }
  if (!hit.url.empty() && openLink) openLink(hit.url);
}

void Panel::openRow(const std::string& key, int row) {
  std::string url;
  {
    std::shared_lock lk(secMu);
    cardSec* c = secByKey(key);
    if (!c || row < 0) return;
    if (key == "token") {
      lk.unlock();
      if (openSettings) openSettings();
      return;
    }
    if (static_cast<std::size_t>(row) < c->urls.size())
      url = c->urls[static_cast<std::size_t>(row)];
  }
  if (!url.empty() && openLink) openLink(url);
}

void Panel::closeCard(const std::string& key) {
  {
    std::unique_lock lk(secMu);
    if (cardSec* s = secByKey(key)) s->closed = true;
  }
  relayout(false);
}

// ---- keyboard

std::vector<focusCard> Panel::focusCards() {
  std::vector<focusCard> out;
  for (cardSec* c : visibleSecs(panelSecs_))
    out.push_back({c->key, static_cast<int>(std::min(c->titles.size(), kMaxRows))});
  return out;
}

bool Panel::grabHotkeyHere(platform::LayeredWindow& w) {
  std::string text;
  {
    std::lock_guard lk(app_.stateMu);
    text = app_.cfg.Hotkey;
  }
  if (text.empty()) text = kDefaultShortcut;
  auto sc = parseShortcut(text);
  if (!sc) {
    logf("快捷键设置不对（%s），改用 %s", sc.error(), kDefaultShortcut);
    sc = parseShortcut(kDefaultShortcut);
  }
  const std::string name = shortcutText(*sc);
  const bool held = w.grabHotkey(*sc);
  {
    std::unique_lock lk(secMu);
    hotkeyHeld_ = held ? name : std::string();
  }
  if (held)
    logf("快捷键 %s 打开面板", name);
  else
    logf("快捷键 %s 已被其他程序占用，键盘打开面板已关闭", name);
  return held;
}

bool Panel::hotkeyChanged() {
  if (!awaitWindow()) return false;
  bool held = false;
  onWindow(
      [&] {
        if (auto w = window()) held = grabHotkeyHere(*w);
      },
      true);
  return held;
}

void Panel::setFocus(const focusSpot& f) {
  bool changed;
  {
    std::unique_lock lk(secMu);
    changed = !(f == focus_);
    focus_ = f;
  }
  if (!changed) return;
  redraw();
  if (f.none()) return;
  if (auto w = window()) {
    auto tree = accessTree();
    // The focused object's id, found the way a reader would find it.
    std::function<int(const platform::AccessNode&)> find = [&](const platform::AccessNode& n) {
      if (n.focused) return n.id;
      for (const auto& c : n.children)
        if (int id = find(c); id > 0) return id;
      return 0;
    };
    if (tree)
      if (int id = find(*tree); id > 0) w->announceFocus(id);
  }
}

void Panel::onHotkey() {
  logf("快捷键：打开卡片");
  openAllCards(app_);
  auto w = window();
  if (!w) return;
  focusSpot first;
  {
    std::shared_lock lk(secMu);
    if (!panelShown_) return;
    first = reconcile(focusCards(), focus_);
  }
  w->takeFocus();
  setFocus(first);
}

void Panel::onKey(platform::Key k, bool shift) {
  using platform::Key;
  navKey n;
  switch (k) {
    case Key::Up:
      n = navKey::Up;
      break;
    case Key::Down:
      n = navKey::Down;
      break;
    case Key::Left:
      n = navKey::Left;
      break;
    case Key::Right:
      n = navKey::Right;
      break;
    case Key::Tab:
      n = shift ? navKey::ShiftTab : navKey::Tab;
      break;
    case Key::Enter:
      n = navKey::Enter;
      break;
    case Key::Delete:
      n = navKey::Delete;
      break;
    case Key::Escape:
      n = navKey::Escape;
      break;
    case Key::Home:
      n = navKey::Home;
      break;
    case Key::End:
      n = navKey::End;
      break;
    default:
      return;
  }
  navResult r;
  std::vector<focusCard> cards;
  {
    std::shared_lock lk(secMu);
    if (!panelShown_) return;
    cards = focusCards();
    r = navigate(cards, focus_, n);
  }
  switch (r.action.what) {
    case navAction::Hide:
      panelHide();
      return;
    case navAction::Close: {
      focusSpot next = afterClose(cards, r.action.key);
      {
        std::unique_lock lk(secMu);
        focus_ = next;
      }
      closeCard(r.action.key);
      // The ring was drawn by the relayout; readers hear where it went.
      if (auto w = window()) {
        focusSpot now;
        {
          std::shared_lock lk(secMu);
          now = focus_;
          focus_ = {};
        }
        setFocus(now);
      }
      return;
    }
    case navAction::Open:
      setFocus(r.focus);
      openRow(r.action.key, r.action.row);
      return;
    case navAction::None:
      setFocus(r.focus);
      return;
  }
}

void Panel::onFocusLost() {
  if (refocusing_) return;
  setFocus({});
}

std::optional<platform::AccessNode> Panel::accessTree() {
  using platform::AccessNode;
  using platform::AccessRole;
  std::shared_lock lk(secMu);
  AccessNode root;
  root.id = 0;
  root.role = AccessRole::Pane;
  root.name = "Pemra";
  const point at{rect_.panelX, rect_.panelY};
  auto onScreen = [&](rect r) {
    return rect{r.Left + at.X, r.Top + at.Y, r.Right + at.X, r.Bottom + at.Y};
  };
  root.where = {at.X, at.Y, at.X + rect_.panelW, at.Y + rect_.panelH};
  root.focusable = true;
  int next = 1;
  if (panelShown_) {
    for (cardSec* c : visibleSecs(panelSecs_)) {
      AccessNode card;
      card.id = next++;
      card.role = AccessRole::Group;
      card.name = c->badge.empty() ? c->title : c->title + " " + c->badge;
      card.description = c->footer;
      card.where = onScreen(
          {app_.ui.panelMargin, c->top, app_.ui.panelMargin + app_.ui.cardW, c->top + c->h});
      AccessNode close;
      close.id = next++;
      close.role = AccessRole::Button;
      close.name = "收起：" + c->title;
      close.where = onScreen(c->closeR);
      close.focusable = true;
      close.focused = focus_.key == c->key && focus_.row == kFocusClose;
      card.children.push_back(std::move(close));
      const std::size_t rows = std::min(c->titles.size(), kMaxRows);
      for (std::size_t j = 0; j < rows; ++j) {
        AccessNode row;
        row.id = next++;
        row.role = AccessRole::Link;
        row.name = c->titles[j];
        row.description = j < c->subs.size() ? c->subs[j] : std::string();
        if (j < c->hit.size()) row.where = onScreen(c->hit[j]);
        row.focusable = true;
        row.focused = focus_.key == c->key && focus_.row == static_cast<int>(j);
        card.children.push_back(std::move(row));
      }
      root.children.push_back(std::move(card));
    }
  }
  root.focused = focus_.none();
  return root;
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
  v.focus = focus_;
  v.hotkey = hotkeyHeld_;
  return v;
}

}  // namespace pemra
