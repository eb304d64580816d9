#include "app/demo.h"

#include <string>

namespace pemra {
namespace {

constexpr const char* kDemoOffice = "信息化建设与管理处";
constexpr const char* kDemoApplicant = "林若溪";

Item approval(const App& app, const char* sn, const char* title, const char* createdAt) {
  Item it;
  it.SN = sn;
  it.Title = title;
  it.CreatedAt = createdAt;
  it.FlowName = kDemoOffice;
  it.Applicant = kDemoApplicant;
  it.URL = "https://ehall." + app.links.trustedDomains[1] + "/";
  return it;
}

Item notice(const App& app, const char* sn, const char* title, const char* createdAt) {
  Item it;
  it.SN = sn;
  it.Source = "notice";
  it.Title = title;
  it.CreatedAt = createdAt;
  it.SourceName = kDemoOffice;
  it.Subtitle = kDemoOffice;
  it.URL = app.links.portalBase + "/portal/notices.html";
  return it;
}

}  // namespace

std::vector<Item> demoApprovals(const App& app) {
  return {approval(app, "SP20261127024", "文件编辑测试", "2026-11-27 22:35"),
          approval(app, "SP20261127019", "自定义测试审批", "2026-11-27 21:02")};
}

std::vector<Item> demoNotices(const App& app) {
  return {notice(app, "N901", "关于开展校园网络设备巡检的通知", "2026-11-28 08:00"),
          notice(app, "N902", "统一身份认证系统维护公告", "2026-11-27 18:00")};
}

void startDemo(App& app) {
  // A task of the App, so that it ends before the App does.
  app.tasks.safeGo("demo", [&app] {
    app.os.clock->sleepFor(kDemoDelay);
    app.panel->panelUpdate(demoApprovals(app), true);
    app.panel->noticeUpdate(demoNotices(app), true);
  });
}

}  // namespace pemra
