// Shows the real card panel on the screen for a screenshot: the native back
// end and the screen's display scale, three cards (pending items with a Latin
// and a Chinese title, notices, news). Prints where the panel and its cards
// went once the panel is drawn, stays for the given number of seconds and ends.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/startup.h"
#include "context/app.h"
#include "panel/panel.h"
#include "panel/screen_geometry.h"

namespace {

pemra::Item row(const char* title, const char* flow) {
  pemra::Item it;
  it.Title = title;
  it.FlowName = flow;
  it.Applicant = "张三";
  it.CreatedAt = "2026-11-27 22:35";
  it.URL = "https://portal.example.edu/";
  return it;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  auto os = pemra::platform::makeNativePlatform();
  auto* app = new pemra::App(*os);  // left to the end of the process, as in the program
  pemra::enableDPIAwareness(*os->screen);
  pemra::applyUIScale(*app);
  auto* panel = new pemra::Panel(*app);
  panel->lastCheckText = [] { return std::string("09:00"); };
  panel->startPanel();
  for (int i = 0; i < 3000 && !panel->window(); ++i) std::this_thread::sleep_for(10ms);
  if (!panel->window()) {
    std::puts("no window");
    return 1;
  }
  panel->panelUpdate({row("Latin title ABC", "Travel"), row("文件编辑测试", "请假审批"),
                      row("Latin title XYZ", "Leave")},
                     true);
  panel->noticeUpdate(
      {row("关于开展校园网络设备巡检的通知", "网络中心"), row("统一身份认证系统维护公告", "")},
      true);
  panel->newsUpdate({row("校园新闻 Campus news", "")}, true);
  auto v = panel->snapshot();
  const pemra::rect wa = pemra::workAreaAtCursor(*os->screen);
  std::printf("panel %d %d %d %d workarea %d %d %d %d scale %.2f cards", v.where.panelX,
              v.where.panelY, v.where.panelW, v.where.panelH, wa.Left, wa.Top, wa.Right, wa.Bottom,
              app->ui.uiScale);
  for (const auto& c : v.visible) std::printf(" %s %d %d", c.key.c_str(), c.top, c.h);
  std::printf("\n");
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  os->system->exitNow(0);
  return 0;
}
