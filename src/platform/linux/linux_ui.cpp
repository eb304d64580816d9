#include "platform/linux/linux_ui.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace pemra::linux_backend {
namespace {

class HeapSurface : public platform::Surface {
 public:
  HeapSurface(int w, int h) : w_(w), h_(h), pixels_(static_cast<std::size_t>(w) * h * 4, 0) {}
  int width() const override { return w_; }
  int height() const override { return h_; }
  std::span<std::uint8_t> bits() override { return pixels_; }

 private:
  int w_, h_;
  std::vector<std::uint8_t> pixels_;
};

constexpr rect kScreen{0, 0, 1920, 1080};
constexpr rect kWorkArea{0, 0, 1920, 1040};

class HiddenWindow : public platform::LayeredWindow {
 public:
  explicit HiddenWindow(const platform::WindowSpec& s)
      : rect_{s.x, s.y, s.x + s.width, s.y + s.height} {}

  bool exists() const override {
    std::lock_guard lk(mu_);
    return !destroyed_;
  }
  void show(bool) override {}
  void keepOnTop() override {}
  bool update(platform::Surface& image, point topLeft) override {
    std::lock_guard lk(mu_);
    rect_ = {topLeft.X, topLeft.Y, topLeft.X + image.width(), topLeft.Y + image.height()};
    return !destroyed_;
  }
  void setCursor(platform::Cursor) override {}
  void setCapture() override {}
  void releaseCapture() override {}
  rect windowRect() override {
    std::lock_guard lk(mu_);
    return rect_;
  }
  void move(int x, int y, int w, int h) override {
    std::lock_guard lk(mu_);
    rect_ = {x, y, x + w, y + h};
  }
  std::optional<rect> monitorWorkArea() override { return kWorkArea; }
  int popupMenu(const std::vector<platform::MenuEntry>&, point, bool) override { return 0; }
  void post(std::function<void()> work) override {
    std::lock_guard lk(mu_);
    if (destroyed_) return;
    queue_.push_back(std::move(work));
    cv_.notify_all();
  }
  void destroy() override {
    std::deque<std::function<void()>> dropped;
    std::lock_guard lk(mu_);
    destroyed_ = true;
    dropped.swap(queue_);
    cv_.notify_all();
  }

  void runLoop(platform::WindowEvents& events) {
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
    events.onDestroy();
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool destroyed_ = false;
  rect rect_;
};

class StandInWindows : public platform::Windows {
 public:
  std::shared_ptr<platform::LayeredWindow> create(const platform::WindowSpec& spec,
                                                  platform::WindowEvents& events) override {
    auto w = std::make_shared<HiddenWindow>(spec);
    std::lock_guard lk(mu_);
    byThread_[std::this_thread::get_id()] = {w, &events};
    return w;
  }

  void runMessageLoop() override {
    Entry e;
    {
      std::lock_guard lk(mu_);
      auto it = byThread_.find(std::this_thread::get_id());
      if (it == byThread_.end()) return;
      e = it->second;
      byThread_.erase(it);
    }
    e.window->runLoop(*e.events);
  }

  std::unique_ptr<platform::Surface> newSurface(int w, int h) override {
    return std::make_unique<HeapSurface>(w, h);
  }

 private:
  struct Entry {
    std::shared_ptr<HiddenWindow> window;
    platform::WindowEvents* events = nullptr;
  };
  std::mutex mu_;
  std::map<std::thread::id, Entry> byThread_;
};

class StandInScreen : public platform::Screen {
 public:
  rect systemWorkArea() override { return kWorkArea; }
  std::optional<rect> workAreaNear(point) override { return kWorkArea; }
  point cursorPos() override { return {kScreen.Right / 2, kScreen.Bottom / 2}; }
  int dpiX() override { return 96; }
  void enableDPIAwareness() override {}
};

class BlankPainter : public platform::TextPainter {
 public:
  void drawText(std::size_t, const std::optional<std::u16string>&, const rect&, unsigned,
                platform::Rgb) override {}
  void fillRoundRect(const rect&, int, platform::Rgb) override {}
};

class BlankText : public platform::TextRenderer {
 public:
  std::unique_ptr<platform::TextPainter> begin(platform::Surface&,
                                               std::span<const platform::Font>) override {
    return std::make_unique<BlankPainter>();
  }
};

}  // namespace

std::unique_ptr<platform::Windows> makeWindows() {
  return std::make_unique<StandInWindows>();
}
std::unique_ptr<platform::Screen> makeScreen() {
  return std::make_unique<StandInScreen>();
}
std::unique_ptr<platform::TextRenderer> makeTextRenderer() {
  return std::make_unique<BlankText>();
}

}  // namespace pemra::linux_backend
