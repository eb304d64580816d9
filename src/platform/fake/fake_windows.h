// The test back end of windows, surfaces, the screen and the text renderer.
// Implements: Windows::create, runMessageLoop, newSurface; every LayeredWindow
// operation; Surface; Screen's queries; TextRenderer::begin and its painter.
// Windows record every operation; their message loop runs posted work on the
// thread that made the window and ends when the window is destroyed, or when
// the FakeWindows that made it quits or goes. Nothing is drawn on any screen.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/screen.h"
#include "platform/text.h"
#include "platform/window.h"

namespace pemra::fake {

class FakeSurface : public platform::Surface {
 public:
  FakeSurface(int w, int h, bool withPixels);
  int width() const override { return w_; }
  int height() const override { return h_; }
  std::span<std::uint8_t> bits() override { return pixels_; }

 private:
  int w_, h_;
  std::vector<std::uint8_t> pixels_;
};

// One update() of a window: where it went and a copy of the image.
struct FakeFrame {
  point topLeft;
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};

class FakeWindows;

class FakeWindow : public platform::LayeredWindow, public std::enable_shared_from_this<FakeWindow> {
 public:
  FakeWindow(platform::WindowSpec spec, platform::WindowEvents& events);

  bool exists() const override;
  void show(bool visible) override;
  void keepOnTop() override;
  bool update(platform::Surface& image, point topLeft) override;
  void setCursor(platform::Cursor c) override;
  void setCapture() override;
  void releaseCapture() override;
  rect windowRect() override;
  void move(int x, int y, int width, int height) override;
  std::optional<rect> monitorWorkArea() override;
  int popupMenu(const std::vector<platform::MenuEntry>& entries, point at,
                bool bottomAlign) override;
  void post(std::function<void()> work) override;
  void destroy() override;
  bool grabHotkey(const Shortcut& s) override;
  void releaseHotkey() override;
  void takeFocus() override;
  void announceFocus(int id) override;

  // Runs an event on the window's thread as the system would deliver it, and
  // waits until it has been handled. False when the window is gone.
  bool deliver(const std::function<void(platform::WindowEvents&)>& event);
  // What a screen reader would be given (asked on the calling thread, as a
  // reader's call may be).
  std::optional<platform::AccessNode> deliverAccess() { return events_.accessTree(); }

  // What was asked, in order. "show", "hide", "top", "update", "capture",
  // "release", "move", "menu", "cursor:arrow", "cursor:hand", "focus",
  // "announce:ID".
  std::vector<std::string> calls() const;
  std::vector<FakeFrame> frames() const;
  std::vector<std::vector<platform::MenuEntry>> menus() const;
  // Where each menu was placed: its right edge and its top (or bottom) edge.
  struct MenuPlace {
    point at;
    bool bottomAlign = false;
  };
  std::vector<MenuPlace> menuPlaces() const;
  bool visible() const;
  bool captured() const;
  int countOf(const std::string& call) const;
  void clearCalls();

  const platform::WindowSpec spec;
  std::optional<rect> monitorArea;  // what monitorWorkArea answers
  int menuAnswer = 0;               // what popupMenu returns
  bool refuseUpdates = false;
  // The shortcut held now (canonical text), empty for none.
  std::string hotkey() const;
  int hotkeyGrabs() const;  // grabHotkey calls so far

 private:
  friend class FakeWindows;
  std::function<bool(const std::string&)> hotkeyTaken_;
  std::string hotkey_;
  int hotkeyGrabs_ = 0;
  void runLoop();
  void record(std::string call);

  platform::WindowEvents& events_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool destroyed_ = false;
  bool visible_;
  bool captured_ = false;
  rect rect_;
  std::vector<std::string> calls_;
  std::vector<FakeFrame> frames_;
  std::vector<std::vector<platform::MenuEntry>> menus_;
  std::vector<MenuPlace> menuPlaces_;
};

class FakeWindows : public platform::Windows {
 public:
  ~FakeWindows() override;  // quits

  // Ends every message loop, now and later, as the end of the process would:
  // each window is destroyed (its queued work dropped, onDestroy delivered on
  // its own thread) and a loop without a window returns.
  void quit();

  std::shared_ptr<platform::LayeredWindow> create(const platform::WindowSpec& spec,
                                                  platform::WindowEvents& events) override;
  void runMessageLoop() override;
  std::unique_ptr<platform::Surface> newSurface(int width, int height) override;

  // The last window made with this class name, once it exists (waits for it,
  // up to a few real seconds, so a test can follow a window task's start).
  std::shared_ptr<FakeWindow> waitForWindow(const std::string& className);
  std::shared_ptr<FakeWindow> lastWindow(const std::string& className) const;

  std::atomic<bool> failCreate{false};
  std::atomic<bool> surfacesWithoutPixels{false};
  std::atomic<int> surfacesMade{0};
  std::atomic<int> creates{0};
  // Shortcuts (canonical text) that another program holds.
  void takeHotkey(const std::string& text);

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::shared_ptr<FakeWindow>> windows_;
  std::map<std::thread::id, std::shared_ptr<FakeWindow>> byThread_;
  bool quitting_ = false;
  std::vector<std::string> taken_;
};

class FakeScreen : public platform::Screen {
 public:
  rect systemWorkArea() override;
  std::optional<rect> workAreaNear(point p) override;
  point cursorPos() override;
  int dpiX() override;
  void enableDPIAwareness() override;
  std::optional<platform::MonitorInfo> monitorNear(point p) override;
  std::optional<platform::ContrastColours> highContrast() override;

  // A monitor: its full extent (for "nearest"), its work area and its own
  // dots per inch (0: unknown, as a system without per-monitor scale says).
  struct Monitor {
    rect bounds;
    rect workArea;
    int dpi = 0;
  };
  void setMonitors(std::vector<Monitor> monitors);
  void setCursor(point p);
  void setDpi(int dpi);
  void setSystemWorkArea(rect r);
  void setHighContrast(std::optional<platform::ContrastColours> c);
  int awarenessCalls() const;

 private:
  const Monitor* nearest(point p) const;  // caller holds mu_
  mutable std::mutex mu_;
  std::optional<platform::ContrastColours> contrast_;
  rect system_{0, 0, 1920, 1040};
  std::vector<Monitor> monitors_{{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}};
  point cursor_{960, 540};
  int dpi_ = 96;
  int awareness_ = 0;
};

// Records every drawing call and draws nothing, unless ink is on: then each
// text paints its rectangle's colour bytes with its colour, so tests can see
// what the alpha repair does with text pixels.
class FakeText : public platform::TextRenderer {
 public:
  struct Drawn {
    platform::Font font;
    std::optional<std::u16string> text;
    rect r;
    unsigned flags = 0;
    platform::Rgb colour;
    bool roundRect = false;
    int corner = 0;
  };
  std::unique_ptr<platform::TextPainter> begin(platform::Surface& surface,
                                               std::span<const platform::Font> fonts) override;
  std::vector<Drawn> drawn() const;
  void clear();
  int sessionsOpen() const;
  std::atomic<bool> ink{false};

 private:
  friend class FakePainter;
  mutable std::mutex mu_;
  std::vector<Drawn> drawn_;
  int open_ = 0;
};

}  // namespace pemra::fake
