#include <thread>

#include "platform/tray_model.h"
#include "platform/win32/win_parts.h"

namespace pemra::win32 {
namespace {

constexpr wchar_t kClass[] = L"RavoApprovalTrayHost";

// A message-only window whose loop owns the main thread; quit posts WM_CLOSE
// to it from any thread.
class WindowTray : public platform::TrayModel {
 public:
  void run(std::function<void()> onReady, std::function<void()> onExit) override {
    WNDCLASSEXW wc{sizeof wc};
    wc.lpfnWndProc = &WindowTray::proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClass;
    RegisterClassExW(&wc);
    onExit_ = std::move(onExit);
    hwnd_ = CreateWindowExW(0, kClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                            this);
    if (quitAsked_) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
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
  std::span<const std::uint8_t> iconFile() const override { return {}; }
  void setIcon(std::span<const std::uint8_t>) override {}
  void setTooltip(const std::string&) override {}

 private:
  static LRESULT CALLBACK proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
      SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<WindowTray*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    switch (msg) {
      case WM_CLOSE:
        DestroyWindow(h);
        return 0;
      case WM_DESTROY:
        if (self && self->onExit_) self->onExit_();
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
  }

  std::function<void()> onExit_;
  std::atomic<HWND> hwnd_{nullptr};
  std::atomic<bool> quitAsked_{false};
};

}  // namespace

std::unique_ptr<platform::Tray> makeTray() { return std::make_unique<WindowTray>(); }

}  // namespace pemra::win32
