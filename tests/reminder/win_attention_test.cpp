// The Windows back end's answer to "may the user be interrupted": the real
// SHQueryUserNotificationState under Wine (its answer goes to the test's
// output), the decision over every state a real system gives, the Start
// menu's false alarm, and a real full-screen window that holds the pop-up
// (WinFullScreen, run on a virtual display by test_reminder_desktop).
#ifdef _WIN32
#include "platform/win32/win_attention.h"

#include <gtest/gtest.h>

#include <iostream>

namespace pemra {
namespace {

using platform::Availability;
using win32::Foreground;

std::string name(Availability a) {
  return a == Availability::Busy ? "busy" : a == Availability::Free ? "free" : "unknown";
}

TEST(WinAttention, TheSystemsAnswerIsReadAndSaid) {
  std::optional<int> state = win32::queryNotificationState();
  // Wine has the function; its answer is written for the record.
  std::cout << "SHQueryUserNotificationState: "
            << (state ? win32::qunsName(*state) + " (" + std::to_string(*state) + ")"
                      : std::string("not available"))
            << std::endl;
  RecordProperty("quns", state ? *state : 0);
  ASSERT_TRUE(state.has_value());
  auto answer = win32::makeAttention()->userAttention({10, 10});
  std::cout << "userAttention: " << name(answer.state) << " · " << answer.detail << std::endl;
  // Nothing of the test's is in front: the desktop is no full-screen program.
  EXPECT_EQ(name(answer.state), "free") << answer.detail;
}

TEST(WinAttention, EveryStateAndTheStartMenusFalseAlarm) {
  const Foreground none;
  const Foreground startMenu{L"Windows.UI.Core.CoreWindow", L"StartMenuExperienceHost.exe", true};
  const Foreground search{L"Windows.UI.Core.CoreWindow", L"SearchHost.exe", false};
  const Foreground storeApp{L"Windows.UI.Core.CoreWindow", L"Calculator.exe", false};
  const Foreground slides{L"screenClass", L"POWERPNT.EXE", true};
  const Foreground desktop{L"WorkerW", L"explorer.exe", true};
  struct Case {
    const char* name;
    std::optional<int> state;
    Foreground fg;
    Availability want;
  } cases[] = {
      {"no function (an old Windows)", std::nullopt, slides, Availability::Unknown},
      {"accepts notifications", win32::kQunsAcceptsNotifications, none, Availability::Free},
      {"quiet time", win32::kQunsQuietTime, none, Availability::Free},
      {"locked or away", win32::kQunsNotPresent, none, Availability::Free},
      {"busy", win32::kQunsBusy, slides, Availability::Busy},
      {"exclusive full screen", win32::kQunsD3dFullScreen, none, Availability::Busy},
      {"presentation settings", win32::kQunsPresentationMode, startMenu, Availability::Busy},
      {"a store app", win32::kQunsApp, storeApp, Availability::Busy},
      {"the Start menu open", win32::kQunsApp, startMenu, Availability::Free},
      {"the Start menu read as busy", win32::kQunsBusy, startMenu, Availability::Free},
      {"search open", win32::kQunsApp, search, Availability::Free},
      {"a full-screen window the state missed", win32::kQunsAcceptsNotifications, slides,
       Availability::Busy},
      {"the desktop covers the monitor", win32::kQunsAcceptsNotifications, desktop,
       Availability::Free},
  };
  for (const Case& c : cases)
    EXPECT_EQ(name(win32::attentionFrom(c.state, c.fg).state), name(c.want)) << c.name;
  EXPECT_EQ(win32::attentionFrom(win32::kQunsApp, startMenu).detail,
            "QUNS_APP，只是开始菜单或搜索开着");
}

LRESULT CALLBACK plainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return DefWindowProcW(w, m, wp, lp);
}

// A frameless window over the whole primary monitor, in front: what a slide
// show or a full-screen video is.
TEST(WinFullScreen, AFullScreenWindowHoldsAndClosingItFrees) {
  if (GetEnvironmentVariableW(L"PEMRA_ATTENTION_DESKTOP", nullptr, 0) == 0)
    GTEST_SKIP() << "runs as test_reminder_desktop, on a virtual display";
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = plainProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"PemraFullScreenTest";
  RegisterClassExW(&wc);
  const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  HWND win = CreateWindowExW(0, wc.lpszClassName, L"slides", WS_POPUP | WS_VISIBLE, 0, 0, w, h,
                             nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_TRUE(win);
  SetForegroundWindow(win);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  auto attention = win32::makeAttention();
  auto held = attention->userAttention({w / 2, h / 2});
  std::cout << "with a full-screen window: " << name(held.state) << " · " << held.detail
            << std::endl;
  EXPECT_EQ(held.state, Availability::Busy);
  DestroyWindow(win);
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  auto freed = attention->userAttention({w / 2, h / 2});
  std::cout << "after closing it: " << name(freed.state) << " · " << freed.detail << std::endl;
  EXPECT_EQ(freed.state, Availability::Free);
}

}  // namespace
}  // namespace pemra
#endif
