// The Windows tray. Implements: run, quit, iconFile, setIcon, setTooltip; the
// entry operations come from TrayModel.
//   icon       Shell_NotifyIconW on a hidden top-level window (a message-only
//              window would miss the TaskbarCreated broadcast), re-added when
//              Explorer restarts; the picture comes from the .ico bytes, at
//              the small-icon size of the window's dpi, made again when that
//              changes (WM_DPICHANGED, WM_DISPLAYCHANGE)
//   tooltip    NOTIFYICONDATAW::szTip, cut at a character boundary
//   menu       built from the entries' current state at each right click;
//              a choice arrives as WM_COMMAND on the loop's thread
//   entry tips a tracking tooltip control driven by WM_MENUSELECT
//   quit       WM_CLOSE from any thread; the icon is removed in WM_DESTROY
//   wake-up    WM_POWERBROADCAST reaches this top-level window; a resume goes
//              to the wake watch (win_wake.cpp)
#include "platform/win32/win_parts.h"
// After <windows.h>, which the line above brings in.
#include <commctrl.h>
#include <shellapi.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/tray_model.h"
#include "platform/win32/win_tray.h"

namespace pemra::win32 {
namespace {

constexpr const wchar_t* kClass = kTrayWindowClass;
constexpr UINT kIconId = 1;
constexpr UINT kCallback = WM_APP + 1;
constexpr DWORD kRemoveWait = 1000;  // ms; within the forced exit's 1.5 s

}  // namespace

int smallIconSize(HWND h) {
  // Looked up at run time: older systems have only the system-wide size.
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  using DpiFn = UINT(WINAPI*)(HWND);
  using MetricFn = int(WINAPI*)(int, UINT);
  auto forWindow = user32 ? reinterpret_cast<DpiFn>(
                                reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")))
                          : nullptr;
  auto metricFor = user32 ? reinterpret_cast<MetricFn>(reinterpret_cast<void*>(
                                GetProcAddress(user32, "GetSystemMetricsForDpi")))
                          : nullptr;
  if (h && forWindow && metricFor) {
    if (UINT dpi = forWindow(h)) {
      if (int size = metricFor(SM_CXSMICON, dpi); size > 0) return size;
    }
  }
  return GetSystemMetrics(SM_CXSMICON);
}

Icon iconFromFile(std::span<const std::uint8_t> ico) {
  return iconFromFile(ico, GetSystemMetrics(SM_CXSMICON));
}

// The .ico file's image whose size is nearest want, at least it when possible.
Icon iconFromFile(std::span<const std::uint8_t> ico, int want) {
  auto u16 = [&](std::size_t at) { return static_cast<unsigned>(ico[at] | ico[at + 1] << 8); };
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(u16(at) | static_cast<std::uint32_t>(u16(at + 2)) << 16);
  };
  if (ico.size() < 6 || u16(0) != 0 || u16(2) != 1) return {};
  unsigned count = u16(4);
  if (ico.size() < 6 + 16u * count) return {};
  int best = -1, bestSize = 0;
  for (unsigned i = 0; i < count; ++i) {
    std::size_t e = 6 + 16u * i;
    int size = ico[e] == 0 ? 256 : ico[e];
    std::uint32_t bytes = u32(e + 8), offset = u32(e + 12);
    if (offset > ico.size() || bytes > ico.size() - offset) continue;
    bool better = best < 0 || (bestSize < want ? size > bestSize : size >= want && size < bestSize);
    if (better) best = static_cast<int>(i), bestSize = size;
  }
  if (best < 0) return {};
  std::size_t e = 6 + 16u * static_cast<unsigned>(best);
  return Icon(CreateIconFromResourceEx(const_cast<PBYTE>(ico.data() + u32(e + 12)), u32(e + 8),
                                       TRUE, 0x00030000, want, want, LR_DEFAULTCOLOR));
}

namespace {

std::wstring menuText(const std::string& title) {
  std::wstring w;
  for (wchar_t c : wide(title)) {
    if (c == L'&') w += L'&';  // a lone & would mark a mnemonic
    w += c;
  }
  return w;
}

class WindowTray : public platform::TrayModel {
 public:
  void run(std::function<void()> onReady, std::function<void()> onExit) override {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
    WNDCLASSEXW wc{sizeof wc};
    wc.lpfnWndProc = &WindowTray::proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClass;
    RegisterClassExW(&wc);
    onExit_ = std::move(onExit);
    HWND h = CreateWindowExW(WS_EX_TOOLWINDOW, kClass, L"Pemra", WS_POPUP, 0, 0, 0, 0, nullptr,
                             nullptr, wc.hInstance, this);
    hwnd_ = h;
    tip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                           WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, h, nullptr, wc.hInstance, nullptr);
    TTTOOLINFOW ti{sizeof ti};
    ti.uFlags = TTF_TRACK | TTF_ABSOLUTE;
    ti.hwnd = h;
    ti.lpszText = const_cast<wchar_t*>(L"");
    SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    SendMessageW(tip_, TTM_SETMAXTIPWIDTH, 0, 480);
    addIcon();
    if (quitAsked_) PostMessageW(h, WM_CLOSE, 0, 0);
    std::thread(std::move(onReady)).detach();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

  void quit() override {
    quitAsked_ = true;
    if (HWND h = hwnd_) PostMessageW(h, WM_CLOSE, 0, 0);
  }

  std::span<const std::uint8_t> iconFile() const override {
    HRSRC r = FindResourceW(nullptr, MAKEINTRESOURCEW(kTrayIconResource), RT_RCDATA);
    if (!r) return {};
    HGLOBAL g = LoadResource(nullptr, r);
    const void* p = g ? LockResource(g) : nullptr;
    if (!p) return {};
    return {static_cast<const std::uint8_t*>(p), SizeofResource(nullptr, r)};
  }

  // The picture and the text are kept here and handed to the shell on the
  // tray's own thread: a shell call can wait on other windows, so it never
  // runs under a lock or on a caller's thread.
  void setIcon(std::span<const std::uint8_t> icoFile) override {
    Icon made = iconFromFile(icoFile, smallIconSize(hwnd_));
    {
      std::lock_guard lk(mu_);
      if (!made && icon_) return;  // unusable bytes keep the old picture
      if (made) icoBytes_.assign(icoFile.begin(), icoFile.end());
      if (ownIcon_) retired_.push_back(std::move(ownIcon_));
      icon_ = made ? made.get() : LoadIconW(nullptr, IDI_APPLICATION);
      ownIcon_ = std::move(made);
    }
    post(kApplyIcon);
  }

  void setTooltip(const std::string& text) override {
    {
      std::lock_guard lk(mu_);
      tooltip_ = wide(text);
    }
    post(kApplyTip);
  }

  // For tests: whether the shell accepted the icon.
  bool iconAdded() const { return added_; }

 private:
  static constexpr UINT kApplyIcon = WM_APP + 2;
  static constexpr UINT kApplyTip = WM_APP + 3;

  void post(UINT msg) {
    if (HWND h = hwnd_) PostMessageW(h, msg, 0, 0);
  }

  // The shell's record of the icon as it stands now.
  NOTIFYICONDATAW data(UINT flags) {
    std::lock_guard lk(mu_);
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = hwnd_;
    nid.uID = kIconId;
    nid.uFlags = flags;
    nid.uCallbackMessage = kCallback;
    nid.hIcon = icon_;
    std::size_t n = tooltip_.size();
    constexpr std::size_t room = std::size(nid.szTip) - 1;
    if (n > room) {
      n = room;
      // Never end on the first half of a surrogate pair.
      if (tooltip_[n - 1] >= 0xD800 && tooltip_[n - 1] <= 0xDBFF) --n;
    }
    std::memcpy(nid.szTip, tooltip_.data(), n * sizeof(wchar_t));
    nid.szTip[n] = 0;
    return nid;
  }

  // On the tray's thread, like every shell call below.
  void modify(UINT flags) {
    if (!added_) return;
    NOTIFYICONDATAW nid = data(flags);
    Shell_NotifyIconW(NIM_MODIFY, &nid);
    // The shell has its own copy of the new picture by now: the old ones go
    // when this ends.
    std::vector<Icon> old;
    std::lock_guard lk(mu_);
    old.swap(retired_);
  }

  // The same picture again, at the small-icon size of now; false when there
  // is nothing to make it from.
  bool remakeIcon(HWND h) {
    std::lock_guard lk(mu_);
    if (icoBytes_.empty()) return false;
    Icon made = iconFromFile(icoBytes_, smallIconSize(h));
    if (!made) return false;
    if (ownIcon_) retired_.push_back(std::move(ownIcon_));
    icon_ = made.get();
    ownIcon_ = std::move(made);
    return true;
  }

  // The scale changed: the shell gets the picture at its new size.
  void resizeIcon(HWND h) {
    if (remakeIcon(h)) modify(NIF_ICON);
  }

  void addIcon() {
    {
      std::lock_guard lk(mu_);
      if (!icon_) icon_ = LoadIconW(nullptr, IDI_APPLICATION);
    }
    NOTIFYICONDATAW nid = data(NIF_MESSAGE | NIF_ICON | NIF_TIP);
    added_ = Shell_NotifyIconW(NIM_ADD, &nid) != FALSE;
  }

  // The shell can take its time to forget the icon (under Wine it may not
  // answer at all while the program quits), so it is asked on a helper
  // thread while this one keeps pumping messages, for at most kRemoveWait.
  void removeIcon() {
    if (!added_.exchange(false)) return;
    auto nid = std::make_shared<NOTIFYICONDATAW>(data(0));
    Handle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done) return;
    HANDLE dup = nullptr;
    DuplicateHandle(GetCurrentProcess(), done.get(), GetCurrentProcess(), &dup, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    // The helper owns its own handle of the event, as it may outlive this call.
    std::thread([nid, signal = Handle(dup)] {
      Shell_NotifyIconW(NIM_DELETE, nid.get());
      SetEvent(signal.get());
    }).detach();
    DWORD until = GetTickCount() + kRemoveWait;
    for (;;) {
      DWORD now = GetTickCount();
      DWORD left = static_cast<LONG>(until - now) > 0 ? until - now : 0;
      HANDLE wait = done.get();
      DWORD r = MsgWaitForMultipleObjects(1, &wait, FALSE, left, QS_ALLINPUT);
      if (r != WAIT_OBJECT_0 + 1) break;  // done, timed out or failed
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
          PostQuitMessage(static_cast<int>(msg.wParam));
          break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
  }

  void openMenu(HWND h) {
    Menu menu = buildTrayPopup(entries());
    POINT pt;
    GetCursorPos(&pt);
    // Without the foreground the menu would not close on a click elsewhere.
    SetForegroundWindow(h);
    TrackPopupMenuEx(menu.get(), TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, pt.x, pt.y, h, nullptr);
    PostMessageW(h, WM_NULL, 0, 0);
    menu.reset();
    hideTip();
  }

  void showTip(int index) {
    auto e = entry(index);
    if (!e || e->tooltip.empty()) return hideTip();
    tipText_ = wide(e->tooltip);
    TTTOOLINFOW ti{sizeof ti};
    ti.hwnd = hwnd_;
    ti.lpszText = tipText_.data();
    SendMessageW(tip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
    POINT pt;
    GetCursorPos(&pt);
    SendMessageW(tip_, TTM_TRACKPOSITION, 0, MAKELPARAM(pt.x + 16, pt.y + 16));
    SendMessageW(tip_, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&ti));
  }

  void hideTip() {
    TTTOOLINFOW ti{sizeof ti};
    ti.hwnd = hwnd_;
    SendMessageW(tip_, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&ti));
  }

  static LRESULT CALLBACK proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
      SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<WindowTray*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    if (!self) return DefWindowProcW(h, msg, wp, lp);
    if (msg == self->taskbarCreated_ && msg != 0) {
      // Explorer restarted and forgot every icon (it also does so after a
      // scale change, so the picture is made again at the size of now).
      self->remakeIcon(h);
      self->addIcon();
      return 0;
    }
    switch (msg) {
      case kApplyIcon:
        self->modify(NIF_ICON);
        return 0;
      case kApplyTip:
        self->modify(NIF_TIP);
        return 0;
      case WM_DPICHANGED:
      case WM_DISPLAYCHANGE:
        self->resizeIcon(h);
        return 0;
      case kCallback:
        if (LOWORD(lp) == WM_RBUTTONUP || LOWORD(lp) == WM_CONTEXTMENU) self->openMenu(h);
        if (LOWORD(lp) == WM_LBUTTONDBLCLK) self->doubleClick();
        return 0;
      case WM_COMMAND:
        if (HIWORD(wp) == 0 && LOWORD(wp) >= kTrayCommandBase)
          self->click(static_cast<platform::TrayEntry>(LOWORD(wp) - kTrayCommandBase));
        return 0;
      case WM_MENUSELECT:
        if (HIWORD(wp) == 0xFFFF && lp == 0)
          self->hideTip();
        else if (!(HIWORD(wp) & (MF_POPUP | MF_SEPARATOR)) && LOWORD(wp) >= kTrayCommandBase)
          self->showTip(LOWORD(wp) - kTrayCommandBase);
        else
          self->hideTip();
        return 0;
      case WM_EXITMENULOOP:
        self->hideTip();
        return 0;
      case WM_POWERBROADCAST:
        // The automatic resume comes on every wake-up; the one for a user
        // present (PBT_APMRESUMESUSPEND) would only repeat it.
        if (wp == PBT_APMRESUMEAUTOMATIC) deliverWake(platform::WakeEvent::Resumed);
        return TRUE;
      case WM_CLOSE:
        if (self->closing_.exchange(true)) return 0;
        // While the window still lives: the shell may talk to it while it
        // forgets the icon.
        self->removeIcon();
        DestroyWindow(h);
        return 0;
      case WM_DESTROY:
        if (self->onExit_) self->onExit_();
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
  }

  std::function<void()> onExit_;
  std::atomic<HWND> hwnd_{nullptr};
  HWND tip_ = nullptr;
  std::atomic<bool> quitAsked_{false};
  UINT taskbarCreated_ = 0;
  std::mutex mu_;                       // guards the icon, the tooltip and the retired icons
  HICON icon_ = nullptr;                // ownIcon_'s, or a shared one of the system's
  Icon ownIcon_;                        // the picture made from the .ico bytes, when in use
  std::vector<Icon> retired_;           // replaced pictures, freed once the shell has the new one
  std::vector<std::uint8_t> icoBytes_;  // the last usable .ico, made again on a scale change
  std::wstring tooltip_;
  std::atomic<bool> added_{false};
  std::atomic<bool> closing_{false};
  std::wstring tipText_;  // the entry tooltip control reads it while shown
};

}  // namespace

Menu buildTrayPopup(const std::vector<platform::TrayEntryState>& entries) {
  Menu owned(CreatePopupMenu());
  HMENU menu = owned.get();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    if (e.separator) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    if (!e.visible) continue;  // takes no place in the menu
    UINT flags =
        MF_STRING | (e.enabled ? MF_ENABLED : MF_GRAYED) | (e.checked ? MF_CHECKED : MF_UNCHECKED);
    AppendMenuW(menu, flags, kTrayCommandBase + i, menuText(e.title).c_str());
  }
  return owned;
}

bool trayIconAdded(const platform::Tray& tray) {
  auto* w = dynamic_cast<const WindowTray*>(&tray);
  return w && w->iconAdded();
}

std::unique_ptr<platform::Tray> makeTray() { return std::make_unique<WindowTray>(); }

}  // namespace pemra::win32
