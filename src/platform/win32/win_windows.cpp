// Layered windows. Implements: Windows::create, runMessageLoop, newSurface;
// every LayeredWindow operation. One window procedure for every class, which
// maps the system's messages (scale, display and colour changes included) onto
// the core's WindowEvents. Work posted from
// other threads waits in a queue and is run on the window's thread by a private
// message, so the core never touches the window from a foreign thread when it
// does not have to.
#include <objbase.h>
#include <windows.h>
#include <windowsx.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/win32/win_access.h"
#include "platform/win32/win_handles.h"
#include "platform/win32/win_parts.h"
#include "platform/win32/win_surface.h"
#include "platform/win32/win_ui.h"

namespace pemra::win32 {
namespace {

constexpr UINT kRunPosted = WM_APP + 1;
constexpr UINT kDestroyNow = WM_APP + 2;
constexpr UINT kTakeFocus = WM_APP + 3;
constexpr int kHotkeyId = 1;

// The virtual-key code of a shortcut's main key, 0 for none.
UINT virtualKey(const std::string& key) {
  if (key.size() == 1) return static_cast<unsigned char>(key[0]);  // 'A'-'Z', '0'-'9'
  if (key.size() >= 2 && key[0] == 'F')
    return VK_F1 + static_cast<UINT>(std::stoi(key.substr(1))) - 1;
  return 0;
}

std::optional<platform::Key> keyOf(WPARAM vk) {
  using platform::Key;
  switch (vk) {
    case VK_UP:
      return Key::Up;
    case VK_DOWN:
      return Key::Down;
    case VK_LEFT:
      return Key::Left;
    case VK_RIGHT:
      return Key::Right;
    case VK_TAB:
      return Key::Tab;
    case VK_RETURN:
      return Key::Enter;
    case VK_DELETE:
      return Key::Delete;
    case VK_ESCAPE:
      return Key::Escape;
    case VK_HOME:
      return Key::Home;
    case VK_END:
      return Key::End;
    default:
      return std::nullopt;
  }
}

point pointOf(LPARAM lp) { return {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}; }

rect rectOf(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

class WinWindow : public platform::LayeredWindow {
 public:
  explicit WinWindow(platform::WindowEvents& events) : events_(events) {}

  bool exists() const override { return hwnd() != nullptr; }

  // From a foreign thread these two post instead of sending, so the caller
  // never waits for a window thread that may itself be waiting for it.
  void show(bool visible) override {
    HWND h = hwnd();
    if (!h) return;
    int cmd = visible ? SW_SHOWNA : SW_HIDE;
    if (ownThread(h)) {
      ShowWindow(h, cmd);
    } else {
      ShowWindowAsync(h, cmd);
    }
  }

  void keepOnTop() override {
    HWND h = hwnd();
    if (!h) return;
    UINT flags = SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE;
    if (!ownThread(h)) flags |= SWP_ASYNCWINDOWPOS;
    SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, flags);
  }

  bool update(platform::Surface& image, point topLeft) override {
    HWND h = hwnd();
    if (!h) return false;
    auto& d = static_cast<dib&>(image);
    if (!d.hdc) return false;
    POINT dst{topLeft.X, topLeft.Y};
    SIZE size{d.w, d.h};
    POINT src{0, 0};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    return UpdateLayeredWindow(h, nullptr, &dst, &size, d.hdc.get(), &src, 0, &blend, ULW_ALPHA) !=
           0;
  }

  void setCursor(platform::Cursor c) override {
    SetCursor(LoadCursorW(nullptr, c == platform::Cursor::Hand ? IDC_HAND : IDC_ARROW));
  }

  void setCapture() override {
    if (HWND h = hwnd()) SetCapture(h);
  }

  void releaseCapture() override { ReleaseCapture(); }

  rect windowRect() override {
    RECT r{};
    if (HWND h = hwnd()) GetWindowRect(h, &r);
    return rectOf(r);
  }

  void move(int x, int y, int w, int h) override {
    if (HWND wnd = hwnd()) MoveWindow(wnd, x, y, w, h, TRUE);
  }

  std::optional<rect> monitorWorkArea() override {
    HWND h = hwnd();
    if (!h) return std::nullopt;
    HMONITOR m = MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST);
    if (!m) return std::nullopt;
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    if (!GetMonitorInfoW(m, &mi)) return std::nullopt;
    return rectOf(mi.rcWork);
  }

  int popupMenu(const std::vector<platform::MenuEntry>& entries, point at,
                bool bottomAlign) override {
    HWND h = hwnd();
    if (!h) return 0;
    Menu menu(CreatePopupMenu());
    if (!menu) return 0;
    for (const auto& e : entries) {
      if (e.text.find('\0') != std::string::npos) continue;
      AppendMenuW(menu.get(), MF_STRING, static_cast<UINT_PTR>(e.command), wide(e.text).c_str());
    }
    UINT flags = TPM_RETURNCMD | TPM_RIGHTALIGN | (bottomAlign ? TPM_BOTTOMALIGN : 0);
    SetForegroundWindow(h);
    int cmd = TrackPopupMenu(menu.get(), flags, at.X, at.Y, 0, h, nullptr);
    PostMessageW(h, WM_NULL, 0, 0);
    return cmd;
  }

  void post(std::function<void()> work) override {
    std::unique_lock lk(mu_);
    HWND h = hwnd_.load();
    if (!h) return;
    queue_.push_back(std::move(work));
    if (!PostMessageW(h, kRunPosted, 0, 0)) {
      // The window is going away; nothing queued can run any more.
      std::deque<std::function<void()>> dropped;
      dropped.swap(queue_);
      lk.unlock();
    }
  }

  void destroy() override {
    if (HWND h = hwnd()) PostMessageW(h, kDestroyNow, 0, 0);
  }

  bool grabHotkey(const Shortcut& s) override {
    HWND h = hwnd();
    if (!h) return false;
    releaseHotkey();
    UINT mods = MOD_NOREPEAT;
    if (s.ctrl) mods |= MOD_CONTROL;
    if (s.alt) mods |= MOD_ALT;
    if (s.shift) mods |= MOD_SHIFT;
    if (s.win) mods |= MOD_WIN;
    UINT vk = virtualKey(s.key);
    if (!vk) return false;
    // Refused (ERROR_HOTKEY_ALREADY_REGISTERED) when another program holds it.
    hotkeyHeld_ = RegisterHotKey(h, kHotkeyId, mods, vk) != 0;
    return hotkeyHeld_;
  }

  void releaseHotkey() override {
    if (!hotkeyHeld_) return;
    if (HWND h = hwnd()) UnregisterHotKey(h, kHotkeyId);
    hotkeyHeld_ = false;
  }

  void takeFocus() override {
    HWND h = hwnd();
    if (!h) return;
    if (!ownThread(h)) {
      PostMessageW(h, kTakeFocus, 0, 0);
      return;
    }
    // Allowed while the shortcut's message is handled: the system gave us the foreground.
    SetForegroundWindow(h);
    SetFocus(h);
  }

  void announceFocus(int id) override {
    if (HWND h = hwnd()) NotifyWinEvent(EVENT_OBJECT_FOCUS, h, OBJID_CLIENT, accessChildId(id));
  }

  LRESULT handle(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
      case WM_DESTROY:
        releaseHotkey();
        if (access_) access_->detach();
        gone();
        events_.onDestroy();
        if (endLoop_) PostQuitMessage(0);
        return 0;
      case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(h, &ps);
        EndPaint(h, &ps);
        events_.onPaint();
        return 0;
      }
      case WM_CLOSE:
        events_.onClose();
        return 0;
      case WM_SETCURSOR:
        events_.onSetCursor();
        return 1;
      case WM_MOUSEMOVE:
        events_.onMouseMove(pointOf(lp));
        return 0;
      case WM_LBUTTONDOWN:
        events_.onLeftDown(pointOf(lp));
        return 0;
      case WM_LBUTTONUP:
        events_.onLeftUp(pointOf(lp));
        return 0;
      case WM_RBUTTONUP:
        events_.onRightUp(pointOf(lp));
        return 0;
      case WM_COMMAND:
        events_.onCommand(LOWORD(wp));
        return 0;
      case WM_DPICHANGED: {
        // The core sizes and places the window itself; the suggestion is passed on.
        const RECT* r = reinterpret_cast<const RECT*>(lp);
        events_.onDpiChanged(LOWORD(wp), r ? rectOf(*r) : windowRect());
        return 0;
      }
      case WM_DISPLAYCHANGE:
        events_.onDisplayChange();
        return 0;
      case WM_SYSCOLORCHANGE:
      case WM_THEMECHANGED:
        events_.onColoursChanged();
        return 0;
      case WM_SETTINGCHANGE:
        if (wp == SPI_SETHIGHCONTRAST) events_.onColoursChanged();
        if (wp == SPI_SETWORKAREA) events_.onDisplayChange();
        return DefWindowProcW(h, msg, wp, lp);
      case WM_HOTKEY:
        if (wp == kHotkeyId) events_.onHotkey();
        return 0;
      case WM_KEYDOWN:
        if (auto k = keyOf(wp)) {
          events_.onKey(*k, GetKeyState(VK_SHIFT) < 0);
          return 0;
        }
        return DefWindowProcW(h, msg, wp, lp);
      case WM_KILLFOCUS:
        events_.onFocusLost();
        return 0;
      case kTakeFocus:
        takeFocus();
        return 0;
      case WM_GETOBJECT:
        if (static_cast<LONG>(static_cast<DWORD>(lp)) == OBJID_CLIENT) {
          if (!access_) access_ = std::make_shared<AccessSource>(h, events_);
          if (auto r = answerGetObject(access_, wp)) return *r;
        }
        return DefWindowProcW(h, msg, wp, lp);
      case kRunPosted:
        runPosted();
        return 0;
      case kDestroyNow:
        endLoop_ = true;
        DestroyWindow(h);
        return 0;
      default:
        return DefWindowProcW(h, msg, wp, lp);
    }
  }

  void attach(HWND h) { hwnd_.store(h); }

 private:
  HWND hwnd() const { return hwnd_.load(); }
  static bool ownThread(HWND h) {
    return GetWindowThreadProcessId(h, nullptr) == GetCurrentThreadId();
  }

  void gone() {
    std::deque<std::function<void()>> dropped;
    std::lock_guard lk(mu_);
    hwnd_.store(nullptr);
    dropped.swap(queue_);
  }

  void runPosted() {
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard lk(mu_);
        if (queue_.empty()) return;
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      work();
    }
  }

  platform::WindowEvents& events_;
  std::atomic<HWND> hwnd_{nullptr};
  std::mutex mu_;
  std::deque<std::function<void()>> queue_;
  bool endLoop_ = false;                  // touched on the window's thread only
  bool hotkeyHeld_ = false;               // window thread only
  std::shared_ptr<AccessSource> access_;  // window thread only
};

LRESULT CALLBACK layeredProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    auto* w = static_cast<WinWindow*>(cs->lpCreateParams);
    SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w));
    if (w) w->attach(h);
  }
  auto* w = reinterpret_cast<WinWindow*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  if (!w) return DefWindowProcW(h, msg, wp, lp);
  LRESULT result = 0;
  // No exception may cross the system's call back into us.
  try {
    result = w->handle(h, msg, wp, lp);
  } catch (...) {
    result = 0;
  }
  if (msg == WM_NCDESTROY) SetWindowLongPtrW(h, GWLP_USERDATA, 0);
  return result;
}

thread_local bool tComOn = false;

class WinWindows : public platform::Windows {
 public:
  std::shared_ptr<platform::LayeredWindow> create(const platform::WindowSpec& spec,
                                                  platform::WindowEvents& events) override {
    // Screen readers' objects are handed out through COM from this thread.
    if (!tComOn) tComOn = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    HINSTANCE inst = GetModuleHandleW(nullptr);
    std::wstring cls = wide(spec.className);
    std::wstring title = wide(spec.title);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = layeredProc;
    wc.hInstance = inst;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = cls.c_str();
    RegisterClassExW(&wc);  // fails harmlessly when an earlier run registered it
    auto w = std::make_shared<WinWindow>(events);
    DWORD style = WS_POPUP | (spec.visible ? WS_VISIBLE : 0);
    HWND h = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, cls.c_str(),
                             title.c_str(), style, spec.x, spec.y, spec.width, spec.height, nullptr,
                             nullptr, inst, w.get());
    if (!h) return nullptr;
    return w;
  }

  void runMessageLoop() override {
    MSG msg;
    while (static_cast<int>(GetMessageW(&msg, nullptr, 0, 0)) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (tComOn) {
      CoUninitialize();
      tComOn = false;
    }
  }

  std::unique_ptr<platform::Surface> newSurface(int w, int h) override {
    return std::make_unique<dib>(w, h);
  }
};

}  // namespace

std::unique_ptr<platform::Windows> makeWindows() { return std::make_unique<WinWindows>(); }

}  // namespace pemra::win32
