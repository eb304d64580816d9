// The real Windows tray under Wine: the icon is added, the pop-up menu is
// built from the entries' state, and a chosen entry reaches its action on
// the tray's own thread. Only the Windows build has this back end.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/platform.h"
#include "platform/tray_model.h"
#include "platform/win32/win_tray.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "tray/state_icon.h"

namespace pemra {
namespace {

std::wstring menuString(HMENU m, int pos) {
  wchar_t buf[256] = {};
  GetMenuStringW(m, static_cast<UINT>(pos), buf, 256, MF_BYPOSITION);
  return buf;
}

TEST(WinTrayIcon, PicksTheSmallIconSizeFromTheCarriedFile) {
  std::string ico = test::readFile(test::testPath("PEMRA_SOURCE_DIR") + "/assets/tray.ico");
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(ico.data()), ico.size());
  win32::Icon icon = win32::iconFromFile(bytes);
  ASSERT_TRUE(icon);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon.get(), &info));
  win32::Bitmap colour(info.hbmColor), mask(info.hbmMask);  // the copies GetIconInfo made
  BITMAP bm{};
  GetObjectW(colour.get(), sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, GetSystemMetrics(SM_CXSMICON));
  // A cut-off file or another format gives no icon instead of a crash.
  EXPECT_FALSE(win32::iconFromFile(bytes.first(40)));
  EXPECT_FALSE(win32::iconFromFile(std::span<const std::uint8_t>()));
  std::string png = "\x89PNG....";
  EXPECT_FALSE(win32::iconFromFile(
      std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size())));
}

TEST(WinTrayIcon, TakesTheMarkedIconsOfTheStates) {
  std::string file = test::readFile(test::testPath("PEMRA_SOURCE_DIR") + "/assets/tray.ico");
  std::vector<std::uint8_t> ico(file.begin(), file.end());
  struct Case {
    StateMark mark;
    int r, g, b;
    double u, v;
  } cases[] = {{StateMark::Warning, 255, 194, 26, 0.33, 0.72},
               {StateMark::Offline, 107, 114, 128, 0.5, 0.25}};
  for (const auto& c : cases) {
    std::vector<std::uint8_t> marked = markedIcon(ico, c.mark);
    win32::Icon icon = win32::iconFromFile(marked);
    ASSERT_TRUE(icon);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon.get(), &info));
    win32::Bitmap colour(info.hbmColor), mask(info.hbmMask);
    const int n = GetSystemMetrics(SM_CXSMICON);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = n;
    bi.bmiHeader.biHeight = -n;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(n) * n * 4);
    HDC dc = GetDC(nullptr);
    int rows = GetDIBits(dc, colour.get(), 0, n, bits.data(), &bi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    ASSERT_EQ(rows, n);
    const int side = static_cast<int>(std::lround(n * kIconMarkShare)), from = n - side;
    const int x = from + static_cast<int>(c.u * side), y = from + static_cast<int>(c.v * side);
    const std::uint8_t* p = &bits[4 * (static_cast<std::size_t>(y) * n + x)];
    // Blue, green, red; small pictures blend more at the edges.
    EXPECT_NEAR(p[2], c.r, 40);
    EXPECT_NEAR(p[1], c.g, 40);
    EXPECT_NEAR(p[0], c.b, 40);
  }
}

TEST(WinTray, AddsTheIconBuildsTheMenuAndDeliversClicksOnItsThread) {
  // The icon and the window need a display; test_tray_desktop provides one.
  if (GetEnvironmentVariableW(L"PEMRA_TRAY_DESKTOP", nullptr, 0) == 0)
    GTEST_SKIP() << "runs as test_tray_desktop, on a virtual display";
  auto os = platform::makeNativePlatform();
  platform::Tray& tray = *os->tray;
  std::atomic<bool> ready{false}, exited{false};
  std::atomic<DWORD> loopThread{0}, clickThread{0};
  platform::TrayEntry check = -1;
  std::thread loop([&] {
    loopThread = GetCurrentThreadId();
    tray.run(
        [&] {
          tray.setIcon(tray.iconFile());
          tray.setTooltip(std::string(300, 'x'));  // longer than the shell holds
          check = tray.addEntry("立即检查", "马上去问一次");
          tray.onClick(check, [&] { clickThread = GetCurrentThreadId(); });
          platform::TrayEntry hidden = tray.addEntry("hidden", "");
          tray.hide(hidden);
          tray.addSeparator();
          platform::TrayEntry box = tray.addCheckbox("开机自动启动", "", true);
          tray.disable(box);
          tray.addEntry("A & B", "");
          ready = true;
        },
        [&] { exited = true; });
  });
  for (int i = 0; i < 2000 && !ready; ++i) Sleep(5);
  bool started = ready;
  EXPECT_TRUE(win32::trayIconAdded(tray));
  HWND h = FindWindowW(win32::kTrayWindowClass, nullptr);
  if (!started || !h) {
    tray.quit();
    loop.join();
    FAIL() << "the tray did not start";
  }

  auto& model = dynamic_cast<platform::TrayModel&>(tray);
  win32::Menu menu = win32::buildTrayPopup(model.entries());
  HMENU m = menu.get();
  ASSERT_EQ(GetMenuItemCount(m), 4);  // the hidden entry takes no place
  EXPECT_EQ(menuString(m, 0), L"立即检查");
  EXPECT_EQ(GetMenuState(m, 1, MF_BYPOSITION) & MF_SEPARATOR, UINT(MF_SEPARATOR));
  UINT boxState = GetMenuState(m, 2, MF_BYPOSITION);
  EXPECT_TRUE(boxState & MF_CHECKED);
  EXPECT_TRUE(boxState & MF_GRAYED);
  EXPECT_EQ(menuString(m, 3), L"A && B");
  EXPECT_EQ(GetMenuItemID(m, 0), win32::kTrayCommandBase + static_cast<UINT>(check));
  menu.reset();

  PostMessageW(h, WM_COMMAND, win32::kTrayCommandBase + static_cast<UINT>(check), 0);
  for (int i = 0; i < 2000 && !clickThread; ++i) Sleep(5);
  EXPECT_EQ(clickThread.load(), loopThread.load());

  tray.quit();
  loop.join();
  EXPECT_TRUE(exited);
}

TEST(WinTray, HandsTheResumeMessageToTheWakeWatch) {
  if (GetEnvironmentVariableW(L"PEMRA_TRAY_DESKTOP", nullptr, 0) == 0)
    GTEST_SKIP() << "runs as test_tray_desktop, on a virtual display";
  auto os = platform::makeNativePlatform();
  platform::Tray& tray = *os->tray;
  std::atomic<bool> ready{false};
  std::atomic<int> resumes{0}, others{0}, clicks{0};
  platform::TrayEntry marker = -1;
  std::thread loop([&] {
    tray.run(
        [&] {
          marker = tray.addEntry("marker", "");
          tray.onClick(marker, [&] { ++clicks; });
          ready = true;
        },
        [] {});
  });
  for (int i = 0; i < 2000 && !ready; ++i) Sleep(5);
  HWND h = FindWindowW(win32::kTrayWindowClass, nullptr);
  if (!ready || !h) {
    tray.quit();
    loop.join();
    FAIL() << "the tray did not start";
  }
  os->wake->start(
      [&](platform::WakeEvent e) { ++(e == platform::WakeEvent::Resumed ? resumes : others); });
  // Messages to one window arrive in order: once the click after them has
  // run, the window has handled them all.
  auto handled = [&] {
    int before = clicks;
    PostMessageW(h, WM_COMMAND, win32::kTrayCommandBase + static_cast<UINT>(marker), 0);
    for (int i = 0; i < 2000 && clicks == before; ++i) Sleep(5);
    return clicks > before;
  };
  PostMessageW(h, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
  PostMessageW(h, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0);  // repeats the automatic one
  PostMessageW(h, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
  ASSERT_TRUE(handled());
  EXPECT_EQ(resumes, 1);
  EXPECT_EQ(others, 0);
  os->wake->stop();
  PostMessageW(h, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
  ASSERT_TRUE(handled());
  EXPECT_EQ(resumes, 1);  // nothing after stop
  tray.quit();
  loop.join();
}

}  // namespace
}  // namespace pemra
#endif
