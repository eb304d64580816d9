// A check of the Linux desktop back end on a real X display: a layered window
// shows an image with a rounded shape and text, a screenshot of the root
// window (ImageMagick's import) must show it pixel for pixel where nothing is
// drawn over it, and the pop-up menu returns the entry that is clicked (with
// xdotool). Then the tray's loop runs on the main thread while a message box
// from another thread is answered with keys; with a session bus a stand-in
// notifier host checks the item that the tray registers. Run it on a display
// of its own (PEMRA_VIRTUAL_DISPLAY=1 scripts/with-display); the screenshots
// are kept in the folder given as the argument.
//
// Usage: desktop_check OUTPUT_DIR
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "notifier_watcher.h"
#include "platform/linux/ico_image.h"
#include "platform/linux/x11_display.h"
#include "platform/platform.h"

namespace {

using namespace pemra;

constexpr int kX = 200, kY = 150, kW = 420, kH = 160;
constexpr platform::Rgb kBack{40, 60, 200};
constexpr platform::Rgb kCard{250, 250, 250};
constexpr platform::Rgb kInk{20, 20, 20};
constexpr rect kCardRect{20, 20, 400, 100};
constexpr rect kLongRect{20, 110, 240, 150};
constexpr rect kClearRect{kW - 30, kH - 30, kW, kH};  // transparent
constexpr platform::Rgb kDesktop{90, 90, 90};

int failures = 0;

void expect(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  if (!ok) ++failures;
}

struct Events : platform::WindowEvents {
  std::promise<void> destroyed;
  void onDestroy() override { destroyed.set_value(); }
};

void fill(platform::Surface& s, platform::Rgb c) {
  auto bits = s.bits();
  for (std::size_t i = 0; i + 3 < bits.size(); i += 4) {
    bits[i] = c.b;
    bits[i + 1] = c.g;
    bits[i + 2] = c.r;
    bits[i + 3] = 255;
  }
}

struct Shot {
  int w = 0, h = 0;
  std::vector<unsigned char> rgb;
  platform::Rgb at(int x, int y) const {
    const unsigned char* p = rgb.data() + 3 * (static_cast<std::size_t>(y) * w + x);
    return {p[0], p[1], p[2]};
  }
};

// The root window as raw RGB, through a PNG kept for people to look at.
Shot screenshot(const std::string& dir, const std::string& name) {
  std::string png = dir + "/" + name + ".png", raw = dir + "/" + name + ".rgb";
  std::string cmd = "import -window root '" + png + "' && convert '" + png +
                    "' -depth 8 'rgb:" + raw + "' && identify -format '%w %h' '" + png + "' > '" +
                    raw + ".size'";
  Shot s;
  if (std::system(cmd.c_str()) != 0) return s;
  std::ifstream size(raw + ".size");
  size >> s.w >> s.h;
  std::ifstream in(raw, std::ios::binary);
  s.rgb.assign(std::istreambuf_iterator<char>(in), {});
  if (s.rgb.size() != static_cast<std::size_t>(s.w) * s.h * 3) s.w = s.h = 0;
  return s;
}

bool dark(platform::Rgb c) { return c.r < 128 && c.g < 128 && c.b < 128; }

int darkPixels(const Shot& s, const rect& r) {
  int n = 0;
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x) n += dark(s.at(x, y));
  return n;
}

rect onScreen(const rect& r) { return {kX + r.Left, kY + r.Top, kX + r.Right, kY + r.Bottom}; }

// The registered item shows the tray's picture (a file) and tooltip.
void checkItem(check::NotifierWatcher& watcher) {
  auto item = watcher.waitForItem(std::chrono::seconds(30));
  expect(item.has_value(), "the tray registers a notifier item");
  if (!item) return;
  std::optional<std::string> icon, title;
  for (int i = 0; i < 600; ++i) {
    icon = watcher.itemProperty("IconName");
    title = watcher.itemProperty("Title");
    if (icon && !icon->empty() && title == "Pemra 检查") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::error_code ec;
  expect(icon && std::filesystem::exists(*icon, ec) && icon->ends_with(".png"),
         "the item's icon is the picture's file: " + icon.value_or("(none)"));
  expect(title == "Pemra 检查", "the item's title is the tooltip");
}

// On a display of our own: a desktop's work area above a 40-pixel panel and
// a scale of 120 dpi, as a desktop session would announce them, and a grey
// desktop background. The
// connection stays open: the server forgets them when its last client goes.
Display* announceDesktop(int& screenW, int& screenH) {
  const char* own = std::getenv("PEMRA_VIRTUAL_DISPLAY");
  if (!own || std::string(own) != "1") return nullptr;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return nullptr;
  screenW = DisplayWidth(d, DefaultScreen(d));
  screenH = DisplayHeight(d, DefaultScreen(d));
  long area[4] = {0, 0, screenW, screenH - 40};
  XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WORKAREA", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(area), 4);
  const char resources[] = "Xft.dpi:\t120\n";
  XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources), sizeof resources - 1);
  XSetWindowBackground(d, DefaultRootWindow(d), 0x5A5A5A);
  XClearWindow(d, DefaultRootWindow(d));
  XSync(d, False);
  return d;
}

// Presses keys in the box whose title is caption, once it is shown. A box
// that cannot be answered would hold the check forever: it fails at once.
void answerBox(const std::string& caption, const std::string& keys) {
  std::string cmd = "xdotool search --onlyvisible --name '" + caption +
                    "' windowfocus --sync sleep 0.3 key " + keys + " 2>/dev/null";
  for (int attempt = 0; attempt < 150; ++attempt) {
    if (std::system(cmd.c_str()) == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  std::printf("FAIL the box \"%s\" could not be answered\n", caption.c_str());
  std::fflush(stdout);
  std::_Exit(1);
}

// An .ico whose directory lists the given sizes (0 for 256), each entry a
// stub of 8 bytes, PNG-marked; a negative size gives an entry past the end.
std::vector<std::uint8_t> icoOf(std::vector<int> sizes) {
  std::vector<std::uint8_t> f{0, 0, 1, 0, static_cast<std::uint8_t>(sizes.size()), 0};
  const std::uint32_t data = 6 + 16 * static_cast<std::uint32_t>(sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const int sz = sizes[i] < 0 ? 1 : sizes[i];
    const std::uint32_t off = sizes[i] < 0 ? 100000 : data + 8 * static_cast<std::uint32_t>(i);
    std::uint8_t e[16] = {static_cast<std::uint8_t>(sz),
                          static_cast<std::uint8_t>(sz),
                          0,
                          0,
                          1,
                          0,
                          32,
                          0,
                          8,
                          0,
                          0,
                          0};
    for (int b = 0; b < 4; ++b) e[12 + b] = static_cast<std::uint8_t>(off >> (8 * b));
    f.insert(f.end(), e, e + 16);
  }
  for (std::size_t i = 0; i < sizes.size(); ++i)
    f.insert(f.end(), {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a});
  return f;
}

void pureParts() {
  struct IcoCase {
    std::vector<int> sizes;
    int want;
    int expected;  // 0: no entry
  } icoCases[] = {
      {{16, 48, 0}, 32, 48},    // the nearest larger one
      {{16, 48, 0}, 300, 256},  // none larger: the largest
      {{16, 48, 0}, 8, 16},     // the smallest larger one
      {{48, 16, 32}, 32, 32},   // an exact size
      {{-1, 16}, 64, 16},       // an entry past the end is skipped
      {{-1}, 64, 0},            // and none is left
  };
  for (const auto& c : icoCases) {
    auto e = linux_backend::bestIcoEntry(icoOf(c.sizes), c.want);
    expect((e ? e->size : 0) == c.expected,
           "icon entry for " + std::to_string(c.want) + " px is " + std::to_string(c.expected));
  }
  const std::uint8_t notIco[] = {0, 0, 2, 0, 1, 0};
  expect(!linux_backend::bestIcoEntry(notIco, 16), "a cursor file is no icon");

  const std::vector<linux_backend::Monitor> two{{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}},
                                                {{1920, 0, 3200, 1024}, {1920, 0, 3200, 1024}}};
  struct MonCase {
    point p;
    int expected;
  } monCases[] = {{{100, 100}, 0},  {{1920, 5}, 1},   {{1919, 1079}, 0},
                  {{5000, 500}, 1}, {{-50, 2000}, 0}, {{2500, 1060}, 1}};
  for (const auto& c : monCases) {
    const linux_backend::Monitor* m = linux_backend::nearestMonitor(two, c.p);
    expect(m == &two[c.expected], "the monitor nearest to (" + std::to_string(c.p.X) + ", " +
                                      std::to_string(c.p.Y) + ") is number " +
                                      std::to_string(c.expected));
  }
}

void trayAndDialogs(platform::Platform& os, const std::string& dir) {
  auto icon = os.tray->iconFile();
  auto entry = linux_backend::bestIcoEntry(icon, 64);
  expect(entry && entry->png && entry->size == 64, "the built-in icon has a 64-pixel picture");
  GdkPixbuf* picture = linux_backend::icoPicture(icon, 64);
  expect(picture && gdk_pixbuf_get_width(picture) == 64, "the picture decodes");
  if (picture) g_object_unref(picture);
  const std::uint8_t junk[] = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 9, 9, 9, 9, 22, 0};
  expect(!linux_backend::icoPicture(junk, 64), "unusable bytes give no picture");

  check::NotifierWatcher watcher;
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const bool host = bus && *bus && watcher.start();
  std::printf("     notifier host: %s\n", host ? "yes" : "no");

  std::promise<std::vector<bool>> answers;
  auto answersF = answers.get_future();
  bool exited = false;
  os.tray->run(
      [&] {
        os.tray->setIcon(os.tray->iconFile());
        os.tray->setTooltip("Pemra 检查");
        auto e = os.tray->addEntry("立即检查", "");
        os.tray->addSeparator();
        auto c = os.tray->addCheckbox("开机自启", "", true);
        // Changes from another thread reach the toolkit's menu.
        os.tray->setChecked(c, false);
        os.tray->hide(e);
        if (host) checkItem(watcher);
        std::vector<bool> got;
        // Return takes the default button: No where the second one is the default.
        std::thread keys([] { answerBox("Pemra question one", "Return"); });
        got.push_back(os.dialogs->askYesNo("Pemra question one", "默认是否？", 0x124));
        keys.join();
        std::thread yes([] { answerBox("Pemra question two", "alt+y"); });
        got.push_back(os.dialogs->askYesNo("Pemra question two", "选是", 0x24));
        yes.join();
        std::thread ok([] { answerBox("Pemra note", "Return"); });
        os.dialogs->info(std::string("Pemra note"), std::string("一个信息框"));
        ok.join();
        answers.set_value(got);
        os.tray->quit();
      },
      [&] { exited = true; });
  expect(exited, "the tray's loop ends on quit and says so");
  auto got = answersF.get();
  expect(got.size() == 2 && !got[0],
         "Return in a question whose second button is the default is No");
  expect(got.size() == 2 && got[1], "the Yes button answers Yes");
  (void)dir;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: desktop_check OUTPUT_DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::filesystem::create_directories(dir);
  pureParts();
  int screenW = 0, screenH = 0;
  Display* announced = announceDesktop(screenW, screenH);
  auto os = platform::makeNativePlatform();

  rect work = os->screen->systemWorkArea();
  expect(work.Right > work.Left && work.Bottom > work.Top, "the screen has a work area");
  expect(os->screen->workAreaNear({kX, kY}) == work, "the monitor near the window is that one");
  const int dpi = os->screen->dpiX();
  expect(dpi > 0, "the dpi is known");
  if (announced) {
    expect(work == rect{0, 0, screenW, screenH - 40}, "the work area is the desktop's");
    expect(dpi == 120, "the dpi is the desktop's");
  }
  const point mouse{kX + 7, kY + 9};
  std::system(
      ("xdotool mousemove " + std::to_string(mouse.X) + " " + std::to_string(mouse.Y)).c_str());
  expect(os->screen->cursorPos() == mouse, "the cursor is where it was moved");

  Events events;
  std::promise<std::shared_ptr<platform::LayeredWindow>> made;
  auto madeF = made.get_future();
  std::thread ui([&] {
    platform::WindowSpec spec{"PemraDesktopCheck", "Pemra check", kX, kY, kW, kH, true};
    auto win = os->windows->create(spec, events);
    if (win) {
      auto surface = os->windows->newSurface(kW, kH);
      fill(*surface, kBack);
      for (int y = kClearRect.Top; y < kClearRect.Bottom; ++y)
        for (int x = kClearRect.Left; x < kClearRect.Right; ++x)
          for (int i = 0; i < 4; ++i) surface->bits()[4 * (y * kW + x) + i] = 0;
      std::vector<platform::Font> fonts{{-20, 700}, {-14, 400}};
      {
        auto painter = os->text->begin(*surface, fonts);
        painter->fillRoundRect(kCardRect, 10, kCard);
        painter->drawText(
            0, u"Pemra 待审批 3 项", kCardRect,
            platform::kTextCenter | platform::kTextVCenter | platform::kTextSingleLine, kInk);
        painter->drawText(
            1, u"一段很长很长的说明文字，超出的部分以省略号结束", kLongRect,
            platform::kTextSingleLine | platform::kTextVCenter | platform::kTextEndEllipsis,
            {255, 255, 255});
      }
      expect(surface->bits()[3] == 255, "the text renderer leaves alpha alone");
      expect(win->update(*surface, {kX, kY}), "the window takes the image");
    }
    made.set_value(win);
    if (win) os->windows->runMessageLoop();
  });
  auto win = madeF.get();
  expect(win != nullptr, "a layered window is made");
  if (!win) {
    ui.join();
    return 1;
  }

  // Posted work runs on the window's thread, after what was queued before.
  std::promise<std::thread::id> ran;
  win->post([&] { ran.set_value(std::this_thread::get_id()); });
  expect(ran.get_future().get() == ui.get_id(), "posted work runs on the window's thread");
  expect(win->windowRect() == rect{kX, kY, kX + kW, kY + kH}, "the window is where it was put");

  // The server shows the image soon after the window took it; a loaded
  // machine may need a second look.
  Shot shot;
  for (int i = 0; i < 150; ++i) {
    shot = screenshot(dir, "window");
    if (shot.w > kX + kW && shot.at(kX + 5, kY + 5) == kBack) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  expect(shot.w > kX + kW && shot.h > kY + kH, "a screenshot of the root window");
  if (shot.w) {
    expect(shot.at(kX + 5, kY + 5) == kBack, "the image's colour is on screen");
    expect(shot.at(kX - 5, kY - 5) != kBack, "nothing outside the window");
    if (announced)
      expect(shot.at(kX + kClearRect.Left + 10, kY + kClearRect.Top + 10) == kDesktop,
             "the desktop shows through the transparent part");
    expect(shot.at(kX + kCardRect.Left + 12, kY + kCardRect.Top + 3) == kCard,
           "the rounded shape is filled");
    expect(shot.at(kX + kCardRect.Left, kY + kCardRect.Top) != kCard,
           "the rounded shape's corner is round");
    // The centred heading: ink in the middle, none near the shape's ends.
    const rect card = onScreen(kCardRect);
    const int mid = (card.Left + card.Right) / 2;
    expect(darkPixels(shot, {mid - 80, card.Top, mid + 80, card.Bottom}) > 150,
           "the heading is drawn in the middle");
    expect(darkPixels(shot, {card.Left, card.Top, card.Left + 40, card.Bottom}) == 0 &&
               darkPixels(shot, {card.Right - 40, card.Top, card.Right, card.Bottom}) == 0,
           "the heading is centred");
    // The long line stays inside its rectangle.
    const rect longR = onScreen(kLongRect);
    int lit = 0, spill = 0;
    for (int y = longR.Top; y < longR.Bottom; ++y) {
      for (int x = longR.Left; x < longR.Right + 60; ++x) {
        platform::Rgb c = shot.at(x, y);
        bool light = c.r > 200 && c.g > 200 && c.b > 200;
        (x < longR.Right ? lit : spill) += light;
      }
    }
    expect(lit > 100 && spill == 0, "the long line is cut at its rectangle");
  }

  // The menu: its right edge at the point, an entry clicked with xdotool.
  std::promise<int> chosen;
  auto chosenF = chosen.get_future();
  const point at{kX + kW, kY + kH};
  win->post([&] {
    chosen.set_value(
        win->popupMenu({{11, "显示提示面板"}, {12, "立即检查"}, {13, "退出"}}, at, false));
  });
  Shot menuShot;
  auto menuShown = [&] {
    if (!menuShot.w) return false;
    platform::Rgb c = menuShot.at(at.X - 10, at.Y + 3);
    return c.r > 240 && c.g > 240 && c.b > 240;
  };
  for (int i = 0; i < 200; ++i) {
    menuShot = screenshot(dir, "menu");
    if (menuShown()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  expect(menuShown(), "the menu is shown below the point, its right edge at it");
  expect(menuShot.w && menuShot.at(at.X + 3, at.Y + 3) != menuShot.at(at.X - 10, at.Y + 3),
         "the menu ends at the point");
  // Entries are 28 pixels high below a 1-pixel border and a 4-pixel margin at
  // 96 dpi, scaled with the dpi: the middle of the second one.
  const double scale = dpi / 96.0;
  const int itemH = static_cast<int>(std::lround(28 * scale));
  const int secondY = at.Y + 1 + static_cast<int>(std::lround(4 * scale)) + itemH + itemH / 2;
  std::string click = "xdotool mousemove " + std::to_string(at.X - 30) + " " +
                      std::to_string(secondY) + " sleep 0.2 click 1";
  std::system(click.c_str());
  bool answered = chosenF.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  expect(answered && chosenF.get() == 12, "the clicked entry's command comes back");

  // Destroying ends the loop; later work is dropped without running.
  win->destroy();
  ui.join();
  expect(!win->exists(), "a destroyed window is gone");
  auto flag = std::make_shared<int>(0);
  std::weak_ptr<int> watch = flag;
  win->post([flag] { ++*flag; });
  flag.reset();
  expect(watch.expired(), "work posted to a gone window is dropped");

  trayAndDialogs(*os, dir);

  if (announced) XCloseDisplay(announced);
  std::printf("%s\n", failures ? "desktop check FAILED" : "desktop check passed");
  return failures ? 1 : 0;
}
