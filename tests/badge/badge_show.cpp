// Shows the real badge window on the screen for a screenshot: the native back
// end, the display scale of the screen, pending 7 and notices 0, at the place
// a badge without a saved place takes. Prints where it went once it has its
// first image, stays for the given number of seconds and ends.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/startup.h"
#include "badge/badge.h"
#include "context/app.h"
#include "panel/screen_geometry.h"

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  auto os = pemra::platform::makeNativePlatform();
  auto* app = new pemra::App(*os);  // left to the end of the process, as in the program
  pemra::enableDPIAwareness(*os->screen);
  pemra::applyUIScale(*app);
  auto& badge = static_cast<pemra::Badge&>(*app->badge);
  badge.floatUpdate(7, 0);  // the first image carries the count
  badge.startFloat();
  for (int i = 0; i < 3000 && !badge.window(); ++i) std::this_thread::sleep_for(10ms);
  auto win = badge.window();
  if (!win) {
    std::puts("no window");
    return 1;
  }
  // The first image is given before the loop runs; once posted work runs, it is there.
  std::atomic<bool> drawn{false};
  win->post([&drawn] { drawn = true; });
  for (int i = 0; i < 500 && !drawn; ++i) std::this_thread::sleep_for(10ms);
  const pemra::rect r = win->windowRect();
  const pemra::rect wa = pemra::getWorkArea(*os->screen);
  std::printf("badge %d %d %d %d workarea %d %d %d %d size %d\n", r.Left, r.Top, r.Right, r.Bottom,
              wa.Left, wa.Top, wa.Right, wa.Bottom, app->ui.floatSize);
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  os->system->exitNow(0);
  return 0;
}
