#include "platform/fake/fake_windows.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>

namespace pemra::fake {

using namespace std::chrono_literals;

FakeSurface::FakeSurface(int w, int h, bool withPixels) : w_(w), h_(h) {
  if (withPixels) pixels_.assign(static_cast<std::size_t>(w) * h * 4, 0);
}

// ---- window

FakeWindow::FakeWindow(platform::WindowSpec s, platform::WindowEvents& events)
    : spec(std::move(s)),
      events_(events),
      visible_(spec.visible),
      rect_{spec.x, spec.y, spec.x + spec.width, spec.y + spec.height} {}

void FakeWindow::record(std::string call) {
  std::lock_guard lk(mu_);
  calls_.push_back(std::move(call));
}

bool FakeWindow::exists() const {
  std::lock_guard lk(mu_);
  return !destroyed_;
}

void FakeWindow::show(bool v) {
  std::lock_guard lk(mu_);
  if (destroyed_) return;
  visible_ = v;
  calls_.push_back(v ? "show" : "hide");
}

void FakeWindow::keepOnTop() {
  if (exists()) record("top");
}

bool FakeWindow::update(platform::Surface& image, point topLeft) {
  std::lock_guard lk(mu_);
  if (destroyed_ || refuseUpdates) return false;
  auto bits = image.bits();
  frames_.push_back({topLeft, image.width(), image.height(), {bits.begin(), bits.end()}});
  rect_ = {topLeft.X, topLeft.Y, topLeft.X + image.width(), topLeft.Y + image.height()};
  calls_.push_back("update");
  return true;
}

void FakeWindow::setCursor(platform::Cursor c) {
  record(c == platform::Cursor::Hand ? "cursor:hand" : "cursor:arrow");
}

void FakeWindow::setCapture() {
  std::lock_guard lk(mu_);
  captured_ = true;
  calls_.push_back("capture");
}

void FakeWindow::releaseCapture() {
  std::lock_guard lk(mu_);
  captured_ = false;
  calls_.push_back("release");
}

rect FakeWindow::windowRect() {
  std::lock_guard lk(mu_);
  return rect_;
}

void FakeWindow::move(int x, int y, int width, int height) {
  std::lock_guard lk(mu_);
  if (destroyed_) return;
  rect_ = {x, y, x + width, y + height};
  calls_.push_back("move");
}

std::optional<rect> FakeWindow::monitorWorkArea() {
  std::lock_guard lk(mu_);
  return monitorArea;
}

int FakeWindow::popupMenu(const std::vector<platform::MenuEntry>& entries, point at,
                          bool bottomAlign) {
  std::lock_guard lk(mu_);
  menus_.push_back(entries);
  menuPlaces_.push_back({at, bottomAlign});
  calls_.push_back("menu");
  return menuAnswer;
}

void FakeWindow::post(std::function<void()> work) {
  std::lock_guard lk(mu_);
  if (destroyed_) return;  // dropped: destroyed without having run
  queue_.push_back(std::move(work));
  cv_.notify_all();
}

void FakeWindow::destroy() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lk(mu_);
    if (destroyed_) return;
    destroyed_ = true;
    dropped.swap(queue_);
    cv_.notify_all();
  }
}

void FakeWindow::runLoop() {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lk(mu_);
      cv_.wait(lk, [this] { return destroyed_ || !queue_.empty(); });
      if (destroyed_) break;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
  }
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lk(mu_);
    dropped.swap(queue_);
  }
  events_.onDestroy();
}

bool FakeWindow::deliver(const std::function<void(platform::WindowEvents&)>& event) {
  auto done = std::make_shared<std::promise<void>>();
  auto f = done->get_future();
  post([this, event, done] {
    event(events_);
    done->set_value();
  });
  try {
    f.get();
    return true;
  } catch (const std::future_error&) {
    return false;
  }
}

std::vector<std::string> FakeWindow::calls() const {
  std::lock_guard lk(mu_);
  return calls_;
}

std::vector<FakeFrame> FakeWindow::frames() const {
  std::lock_guard lk(mu_);
  return frames_;
}

std::vector<std::vector<platform::MenuEntry>> FakeWindow::menus() const {
  std::lock_guard lk(mu_);
  return menus_;
}

std::vector<FakeWindow::MenuPlace> FakeWindow::menuPlaces() const {
  std::lock_guard lk(mu_);
  return menuPlaces_;
}

bool FakeWindow::visible() const {
  std::lock_guard lk(mu_);
  return visible_;
}

bool FakeWindow::captured() const {
  std::lock_guard lk(mu_);
  return captured_;
}

int FakeWindow::countOf(const std::string& call) const {
  std::lock_guard lk(mu_);
  return static_cast<int>(std::count(calls_.begin(), calls_.end(), call));
}

void FakeWindow::clearCalls() {
  std::lock_guard lk(mu_);
  calls_.clear();
  frames_.clear();
}

// ---- windows

FakeWindows::~FakeWindows() { quit(); }

void FakeWindows::quit() {
  std::vector<std::shared_ptr<FakeWindow>> windows;
  {
    std::lock_guard lk(mu_);
    quitting_ = true;
    windows = windows_;
  }
  cv_.notify_all();
  for (auto& w : windows) w->destroy();
}

std::shared_ptr<platform::LayeredWindow> FakeWindows::create(const platform::WindowSpec& spec,
                                                             platform::WindowEvents& events) {
  ++creates;
  if (failCreate) return nullptr;
  auto w = std::make_shared<FakeWindow>(spec, events);
  w->hotkeyTaken_ = [this](const std::string& text) {
    std::lock_guard lk(mu_);
    return std::find(taken_.begin(), taken_.end(), text) != taken_.end();
  };
  std::lock_guard lk(mu_);
  windows_.push_back(w);
  byThread_[std::this_thread::get_id()] = w;
  cv_.notify_all();
  return w;
}

void FakeWindows::takeHotkey(const std::string& text) {
  std::lock_guard lk(mu_);
  taken_.push_back(text);
}

bool FakeWindow::grabHotkey(const Shortcut& s) {
  const std::string text = shortcutText(s);
  const bool taken = hotkeyTaken_ && hotkeyTaken_(text);
  std::lock_guard lk(mu_);
  if (destroyed_) return false;
  hotkey_ = taken ? std::string() : text;
  ++hotkeyGrabs_;
  return !taken;
}

void FakeWindow::releaseHotkey() {
  std::lock_guard lk(mu_);
  hotkey_.clear();
}

int FakeWindow::hotkeyGrabs() const {
  std::lock_guard lk(mu_);
  return hotkeyGrabs_;
}

std::string FakeWindow::hotkey() const {
  std::lock_guard lk(mu_);
  return hotkey_;
}

void FakeWindow::takeFocus() {
  if (exists()) record("focus");
}

void FakeWindow::announceFocus(int id) {
  if (exists()) record("announce:" + std::to_string(id));
}

void FakeWindows::runMessageLoop() {
  std::shared_ptr<FakeWindow> w;
  bool quitting;
  {
    std::unique_lock lk(mu_);
    auto it = byThread_.find(std::this_thread::get_id());
    if (it != byThread_.end()) {
      w = it->second;
      byThread_.erase(it);
    }
    if (!w) {
      // A thread without a window waits until the loops are told to end.
      cv_.wait(lk, [this] { return quitting_; });
      return;
    }
    quitting = quitting_;
  }
  // A window made after quit has missed it; it goes as it would at the
  // end of the process.
  if (quitting) w->destroy();
  w->runLoop();
}

std::unique_ptr<platform::Surface> FakeWindows::newSurface(int width, int height) {
  ++surfacesMade;
  return std::make_unique<FakeSurface>(width, height, !surfacesWithoutPixels);
}

std::shared_ptr<FakeWindow> FakeWindows::lastWindow(const std::string& className) const {
  std::lock_guard lk(mu_);
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
    if ((*it)->spec.className == className) return *it;
  return nullptr;
}

std::shared_ptr<FakeWindow> FakeWindows::waitForWindow(const std::string& className) {
  std::unique_lock lk(mu_);
  std::shared_ptr<FakeWindow> found;
  cv_.wait_for(lk, 10s, [&] {
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
      if ((*it)->spec.className == className && (*it)->exists()) {
        found = *it;
        return true;
      }
    return false;
  });
  return found;
}

// ---- screen

rect FakeScreen::systemWorkArea() {
  std::lock_guard lk(mu_);
  return system_;
}

const FakeScreen::Monitor* FakeScreen::nearest(point p) const {
  const Monitor* best = nullptr;
  long long bestDist = 0;
  for (const auto& m : monitors_) {
    long long dx = p.X < m.bounds.Left     ? m.bounds.Left - p.X
                   : p.X >= m.bounds.Right ? p.X - m.bounds.Right + 1
                                           : 0;
    long long dy = p.Y < m.bounds.Top       ? m.bounds.Top - p.Y
                   : p.Y >= m.bounds.Bottom ? p.Y - m.bounds.Bottom + 1
                                            : 0;
    long long d = dx * dx + dy * dy;
    if (!best || d < bestDist) {
      best = &m;
      bestDist = d;
    }
  }
  return best;
}

std::optional<rect> FakeScreen::workAreaNear(point p) {
  std::lock_guard lk(mu_);
  const Monitor* best = nearest(p);
  if (!best) return std::nullopt;
  return best->workArea;
}

std::optional<platform::MonitorInfo> FakeScreen::monitorNear(point p) {
  std::lock_guard lk(mu_);
  const Monitor* best = nearest(p);
  if (!best) return std::nullopt;
  return platform::MonitorInfo{best->bounds, best->workArea, best->dpi};
}

std::optional<platform::ContrastColours> FakeScreen::highContrast() {
  std::lock_guard lk(mu_);
  return contrast_;
}

void FakeScreen::setHighContrast(std::optional<platform::ContrastColours> c) {
  std::lock_guard lk(mu_);
  contrast_ = c;
}

point FakeScreen::cursorPos() {
  std::lock_guard lk(mu_);
  return cursor_;
}

int FakeScreen::dpiX() {
  std::lock_guard lk(mu_);
  return dpi_;
}

void FakeScreen::enableDPIAwareness() {
  std::lock_guard lk(mu_);
  ++awareness_;
}

void FakeScreen::setMonitors(std::vector<Monitor> monitors) {
  std::lock_guard lk(mu_);
  monitors_ = std::move(monitors);
}

void FakeScreen::setCursor(point p) {
  std::lock_guard lk(mu_);
  cursor_ = p;
}

void FakeScreen::setDpi(int dpi) {
  std::lock_guard lk(mu_);
  dpi_ = dpi;
}

void FakeScreen::setSystemWorkArea(rect r) {
  std::lock_guard lk(mu_);
  system_ = r;
}

int FakeScreen::awarenessCalls() const {
  std::lock_guard lk(mu_);
  return awareness_;
}

// ---- text

class FakePainter : public platform::TextPainter {
 public:
  FakePainter(FakeText& owner, platform::Surface& s, std::span<const platform::Font> fonts)
      : owner_(owner), surface_(s), fonts_(fonts.begin(), fonts.end()) {}
  ~FakePainter() override {
    std::lock_guard lk(owner_.mu_);
    --owner_.open_;
  }

  void drawText(std::size_t font, const std::optional<std::u16string>& text, const rect& r,
                unsigned flags, platform::Rgb colour) override {
    platform::Font f = font < fonts_.size() ? fonts_[font] : platform::Font{};
    {
      std::lock_guard lk(owner_.mu_);
      owner_.drawn_.push_back({f, text, r, flags, colour, false, 0});
    }
    if (owner_.ink && text && !text->empty()) paint(r, colour);
  }

  void fillRoundRect(const rect& r, int corner, platform::Rgb colour) override {
    std::lock_guard lk(owner_.mu_);
    owner_.drawn_.push_back({{}, std::nullopt, r, 0, colour, true, corner});
  }

 private:
  void paint(const rect& r, platform::Rgb c) {
    auto bits = surface_.bits();
    if (bits.empty()) return;
    int w = surface_.width(), h = surface_.height();
    for (int y = std::max(0, r.Top); y < std::min(h, r.Bottom); ++y)
      for (int x = std::max(0, r.Left); x < std::min(w, r.Right); ++x) {
        std::uint8_t* p =
            &bits[4 * (static_cast<std::size_t>(x) + static_cast<std::size_t>(w) * y)];
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
      }
  }

  FakeText& owner_;
  platform::Surface& surface_;
  std::vector<platform::Font> fonts_;
};

std::unique_ptr<platform::TextPainter> FakeText::begin(platform::Surface& surface,
                                                       std::span<const platform::Font> fonts) {
  {
    std::lock_guard lk(mu_);
    ++open_;
  }
  return std::make_unique<FakePainter>(*this, surface, fonts);
}

std::vector<FakeText::Drawn> FakeText::drawn() const {
  std::lock_guard lk(mu_);
  return drawn_;
}

void FakeText::clear() {
  std::lock_guard lk(mu_);
  drawn_.clear();
}

int FakeText::sessionsOpen() const {
  std::lock_guard lk(mu_);
  return open_;
}

}  // namespace pemra::fake
