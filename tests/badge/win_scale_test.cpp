// The real Windows windows under Wine when the scale or the displays change:
// WM_DPICHANGED resizes and redraws the badge, WM_DISPLAYCHANGE brings it back
// onto the work area, the tray icon is made at the new small-icon size, and
// the program declares per-monitor scaling in its manifest. Wine sends none
// of these messages itself, so the test sends them as the system would.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "badge/badge.h"
#include "context/app.h"
#include "panel/screen_geometry.h"
#include "platform/platform.h"
#include "platform/win32/win_tray.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace pemra {
namespace {

using namespace std::chrono_literals;

template <typename F>
bool eventually(F done) {
  for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(5ms);
  return done();
}

RECT rectOf(HWND h) {
  RECT r{};
  GetWindowRect(h, &r);
  return r;
}

TEST(WinScale, BadgeFollowsDpiAndDisplayChanges) {
  // Layered windows need a display: ctest runs this case as badge_scale_change.
  if (!std::getenv("PEMRA_WINDOW_TESTS")) GTEST_SKIP() << "needs a display";
  // The window's thread may outlive the test, as in the program: after the
  // window is gone its loop pauses on the platform's clock and makes it
  // again, so the platform lives on with the App.
  auto* os = platform::makeNativePlatform().release();
  auto* app = new App(*os);
  app->ui = uiMetricsFor(1.0);
  auto& badge = static_cast<Badge&>(*app->badge);
  badge.startFloat();
  ASSERT_TRUE(eventually([&] { return badge.window() != nullptr; }));
  HWND h = nullptr;
  ASSERT_TRUE(eventually([&] { return (h = FindWindowW(L"RavoFloatIcon", L"Pemra")) != nullptr; }));
  RECT r = rectOf(h);
  EXPECT_EQ(r.right - r.left, 60);

  // Dragged onto a monitor at 150 %: the system proposes a rectangle there.
  const rect wa = getWorkArea(*os->screen);
  RECT proposed{wa.Left + 100, wa.Top + 100, wa.Left + 190, wa.Top + 190};
  SendMessageW(h, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&proposed));
  r = rectOf(h);
  EXPECT_EQ(r.left, proposed.left);
  EXPECT_EQ(r.top, proposed.top);
  EXPECT_EQ(r.right - r.left, 90);
  EXPECT_EQ(r.bottom - r.top, 90);

  // Back at 100 %.
  RECT back{wa.Left + 100, wa.Top + 100, wa.Left + 160, wa.Top + 160};
  SendMessageW(h, WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&back));
  EXPECT_EQ(rectOf(h).right - rectOf(h).left, 60);

  // Left on a monitor that went away: a display change brings it back.
  SetWindowPos(h, nullptr, wa.Right + 500, wa.Bottom + 500, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  SendMessageW(h, WM_DISPLAYCHANGE, 32, MAKELPARAM(wa.Right, wa.Bottom));
  r = rectOf(h);
  EXPECT_EQ(r.right, wa.Right);
  EXPECT_EQ(r.bottom, wa.Bottom);
  badge.window()->destroy();
  EXPECT_TRUE(eventually([&] { return !IsWindow(h); }));
}

TEST(WinScale, TrayIconImageForTheSmallIconSizeOfEachScale) {
  std::string ico = test::readFile(test::testPath("PEMRA_SOURCE_DIR") + "/assets/tray.ico");
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(ico.data()), ico.size());
  for (int want : {16, 20, 24, 32, 40}) {
    win32::Icon icon = win32::iconFromFile(bytes, want);
    ASSERT_TRUE(icon) << want;
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon.get(), &info));
    win32::Bitmap colour(info.hbmColor), mask(info.hbmMask);
    BITMAP bm{};
    GetObjectW(colour.get(), sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, want) << want;
  }
  // Without a window the system's size stands.
  EXPECT_EQ(win32::smallIconSize(nullptr), GetSystemMetrics(SM_CXSMICON));
}

TEST(WinScale, ProgramDeclaresPerMonitorScaling) {
  std::string program = test::testPath("PEMRA_PROGRAM");
  HMODULE exe = LoadLibraryExA(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_TRUE(exe) << program;
  HRSRC res = FindResourceW(exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_TRUE(res);
  HGLOBAL g = LoadResource(exe, res);
  const char* p = static_cast<const char*>(LockResource(g));
  ASSERT_TRUE(p);
  std::string manifest(p, SizeofResource(exe, res));
  EXPECT_NE(manifest.find("PerMonitorV2"), std::string::npos);
  EXPECT_NE(manifest.find("true/pm"), std::string::npos);
  FreeLibrary(exe);
}

}  // namespace
}  // namespace pemra
#endif
