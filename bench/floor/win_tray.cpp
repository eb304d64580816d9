// The floor of the Windows build's visible work, for the benchmarks only
// (never shipped): a notification-area icon with a menu, and one layered
// window with one line of Chinese text drawn by GDI into a DIB. Writes
// "ready" to the file named by its first argument once the window is up.
#include <windows.h>
// after <windows.h>, which it needs
#include <shellapi.h>

#include <cstdio>

namespace {

constexpr UINT kTrayMessage = WM_APP + 1;
constexpr int kW = 320, kH = 44;

void drawLayered(HWND hwnd) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), kW, -kH, 1, 32, BI_RGB};
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ oldBitmap = SelectObject(dc, dib);
  auto* px = static_cast<DWORD*>(bits);
  for (int i = 0; i < kW * kH; ++i) px[i] = 0xEBEBEBEB;  // premultiplied white, 92 %
  HFONT font = CreateFontW(-15, 0, 0, 0, FW_NORMAL, 0, 0, 0, GB2312_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, 0, L"Microsoft YaHei UI");
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0x16, 0x23, 0x3A));
  RECT rc{12, 0, kW, kH};
  DrawTextW(dc, L"待你处理 · 3 条审批事项", -1, &rc, DT_SINGLELINE | DT_VCENTER);
  for (int i = 0; i < kW * kH; ++i) px[i] |= 0xEB000000;  // GDI clears alpha where it draws
  POINT at{40, 40}, origin{0, 0};
  SIZE size{kW, kH};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  UpdateLayeredWindow(hwnd, screen, &at, &size, dc, &origin, 0, &blend, ULW_ALPHA);
  SelectObject(dc, oldFont);
  DeleteObject(font);
  SelectObject(dc, oldBitmap);
  DeleteObject(dib);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
}

LRESULT CALLBACK trayProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kTrayMessage && (LOWORD(lp) == WM_RBUTTONUP || LOWORD(lp) == WM_CONTEXTMENU)) {
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 1, L"待你处理（3）");
    AppendMenuW(menu, MF_STRING, 2, L"打开门户");
    AppendMenuW(menu, MF_STRING, 3, L"退出");
    POINT p;
    GetCursorPos(&p);
    SetForegroundWindow(hwnd);
    if (TrackPopupMenu(menu, TPM_RETURNCMD, p.x, p.y, 0, hwnd, nullptr) == 3) PostQuitMessage(0);
    DestroyMenu(menu);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  HINSTANCE self = GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = trayProc;
  wc.hInstance = self;
  wc.lpszClassName = L"PemraFloor";
  RegisterClassW(&wc);
  HWND owner = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, self,
                               nullptr);
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = owner;
  nid.uID = 1;
  nid.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP;
  nid.uCallbackMessage = kTrayMessage;
  nid.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_INFORMATION));
  lstrcpynW(nid.szTip, L"待你处理 3 条", 128);
  Shell_NotifyIconW(NIM_ADD, &nid);
  HWND panel = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE,
                               wc.lpszClassName, L"", WS_POPUP, 40, 40, kW, kH, nullptr, nullptr,
                               self, nullptr);
  drawLayered(panel);
  ShowWindow(panel, SW_SHOWNOACTIVATE);
  if (argc > 1) {
    if (FILE* f = _wfopen(argv[1], L"wb")) {
      std::fputs("ready\n", f);
      std::fclose(f);
    }
  }
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  Shell_NotifyIconW(NIM_DELETE, &nid);
  return 0;
}
