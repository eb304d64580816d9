// A frameless window over the whole primary monitor, brought to the front,
// as a slide show puts it there. It closes when standard input ends.
#include <windows.h>

#include <cstdio>

namespace {

HWND window = nullptr;

LRESULT CALLBACK proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(w, m, wp, lp);
}

DWORD WINAPI untilInputEnds(void*) {
  char buf[64];
  DWORD n = 0;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  while (ReadFile(in, buf, sizeof buf, &n, nullptr) && n > 0) {
  }
  PostMessageW(window, WM_CLOSE, 0, 0);
  return 0;
}

}  // namespace

int main() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hbrBackground = CreateSolidBrush(RGB(0x40, 0x30, 0x20));
  wc.lpszClassName = L"PemraTourFullScreen";
  RegisterClassExW(&wc);
  window = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"fullscreen", WS_POPUP | WS_VISIBLE, 0,
                           0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr,
                           nullptr, wc.hInstance, nullptr);
  if (!window) return 1;
  SetForegroundWindow(window);
  std::printf("fullscreen ready\n");
  std::fflush(stdout);
  CreateThread(nullptr, 0, untilInputEnds, nullptr, 0, nullptr);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  std::printf("fullscreen closed\n");
  std::fflush(stdout);
  return 0;
}
