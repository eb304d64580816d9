#include "platform/win32/win_attention.h"

#include <algorithm>
#include <cwctype>

#include "platform/win32/win_handles.h"
#include "platform/win32/win_parts.h"

namespace pemra::win32 {
namespace {

using platform::Availability;

std::wstring lower(std::wstring s) {
  std::transform(s.begin(), s.end(), s.begin(), [](wchar_t c) { return std::towlower(c); });
  return s;
}

// The Start menu and the search box of Windows 10 and 11 are shell windows
// of this class in these programs; while one is open the system reports
// QUNS_APP (or QUNS_BUSY), though nothing full-screen runs.
bool isLauncher(const Foreground& fg) {
  if (fg.className != L"Windows.UI.Core.CoreWindow") return false;
  const std::wstring exe = lower(fg.exeName);
  for (const wchar_t* name : {L"startmenuexperiencehost.exe", L"searchapp.exe", L"searchhost.exe",
                              L"searchui.exe", L"shellexperiencehost.exe"})
    if (exe == name) return true;
  return false;
}

// The desktop and the taskbars cover a monitor without being a program.
bool isDesktop(const Foreground& fg) {
  for (const wchar_t* name :
       {L"Progman", L"WorkerW", L"Shell_TrayWnd", L"Shell_SecondaryTrayWnd", L"#32769"})
    if (fg.className == name) return true;
  return false;
}

std::wstring exeOf(HWND w) {
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (!pid) return L"";
  Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return L"";
  wchar_t path[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  if (!QueryFullProcessImageNameW(process.get(), 0, path, &size)) return L"";
  std::wstring full(path, size);
  auto slash = full.find_last_of(L"\\/");
  return slash == std::wstring::npos ? full : full.substr(slash + 1);
}

class WinAttention : public platform::Attention {
 public:
  platform::AttentionAnswer userAttention(point at) override {
    std::optional<int> state = queryNotificationState();
    return attentionFrom(state, foregroundWindow(POINT{at.X, at.Y}));
  }
};

}  // namespace

std::string qunsName(int state) {
  switch (state) {
    case kQunsNotPresent:
      return "QUNS_NOT_PRESENT";
    case kQunsBusy:
      return "QUNS_BUSY";
    case kQunsD3dFullScreen:
      return "QUNS_RUNNING_D3D_FULL_SCREEN";
    case kQunsPresentationMode:
      return "QUNS_PRESENTATION_MODE";
    case kQunsAcceptsNotifications:
      return "QUNS_ACCEPTS_NOTIFICATIONS";
    case kQunsQuietTime:
      return "QUNS_QUIET_TIME";
    case kQunsApp:
      return "QUNS_APP";
    default:
      return "QUNS " + std::to_string(state);
  }
}

std::optional<int> queryNotificationState() {
  using Query = HRESULT(WINAPI*)(int*);
  HMODULE shell = GetModuleHandleW(L"shell32.dll");
  if (!shell) shell = LoadLibraryW(L"shell32.dll");
  if (!shell) return std::nullopt;
  auto query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(GetProcAddress(shell, "SHQueryUserNotificationState")));
  if (!query) return std::nullopt;
  int state = 0;
  if (FAILED(query(&state))) return std::nullopt;
  return state;
}

Foreground foregroundWindow(POINT at) {
  Foreground fg;
  HWND w = GetForegroundWindow();
  // With nothing in front, the desktop itself may be named.
  if (!w || w == GetDesktopWindow() || w == GetShellWindow() || !IsWindowVisible(w) || IsIconic(w))
    return fg;
  wchar_t cls[256] = {};
  GetClassNameW(w, cls, 256);
  fg.className = cls;
  fg.exeName = exeOf(w);
  RECT r{};
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  HMONITOR panelOn = MonitorFromPoint(at, MONITOR_DEFAULTTONEAREST);
  // A maximized window with a frame reaches past the monitor's edges when
  // the taskbar hides itself; only a frameless one is full screen.
  const LONG_PTR style = GetWindowLongPtrW(w, GWL_STYLE);
  const bool framed = IsZoomed(w) || (style & WS_CAPTION) == WS_CAPTION;
  if (!framed && GetWindowRect(w, &r) && panelOn &&
      MonitorFromWindow(w, MONITOR_DEFAULTTONULL) == panelOn && GetMonitorInfoW(panelOn, &mi)) {
    const RECT& m = mi.rcMonitor;
    fg.coversPanelMonitor =
        r.left <= m.left && r.top <= m.top && r.right >= m.right && r.bottom >= m.bottom;
  }
  return fg;
}

platform::AttentionAnswer attentionFrom(std::optional<int> state, const Foreground& fg) {
  if (!state) return {Availability::Unknown, "系统不提供 SHQueryUserNotificationState"};
  const std::string said = qunsName(*state);
  switch (*state) {
    case kQunsBusy:
    case kQunsApp:
      if (isLauncher(fg)) return {Availability::Free, said + "，只是开始菜单或搜索开着"};
      return {Availability::Busy, said};
    case kQunsD3dFullScreen:
    case kQunsPresentationMode:
      return {Availability::Busy, said};
    default:
      break;
  }
  // Where the system's own check misses it (the state has no full-screen
  // test of its own on some systems), a foreground program that covers the
  // panel's monitor still holds the pop-up.
  if (fg.coversPanelMonitor && !isDesktop(fg) && !isLauncher(fg))
    return {Availability::Busy,
            said + "，但前台窗口（" + narrow(fg.className) + "）占满了面板所在的屏幕"};
  return {Availability::Free, said};
}

std::unique_ptr<platform::Attention> makeAttention() { return std::make_unique<WinAttention>(); }

}  // namespace pemra::win32
