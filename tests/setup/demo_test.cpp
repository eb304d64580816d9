#include <gtest/gtest.h>

#include "app/demo.h"
#include "app/startup.h"
#include "app/stop.h"
#include "support/recording_views.h"
#include "support/test_app.h"

namespace pemra::test {
namespace {

TEST(Demo, FillsApprovalThenNoticeCardsAfterTheDelay) {
  TestApp t(false);
  auto p = std::make_unique<RecordingPanel>();
  RecordingPanel* panel = p.get();
  t.app.panel = std::move(p);
  t.app.links.trustedDomains = {"example.edu", "example-approval.edu"};
  t.app.links.portalBase = "https://portal.example.edu";
  t.fake.system->setEnv("RAVO_TRAY_DEMO", "1");
  t.fake.tray->endAtOnce = true;
  auto before = t.fake.clock->now();
  runMain(t.app, {"pemra"});
  markStopping();  // ends the loop tasks that the tray's start left running
  t.fake.windows->quit();
  t.app.tasks.joinAll();
  auto fills = panel->fills();
  ASSERT_GE(fills.size(), 2u);
  std::vector<PanelCall> demo;
  for (auto& f : fills)
    if (!f.items.empty() && (f.items[0].SN == "SP20261127024" || f.items[0].SN == "N901"))
      demo.push_back(f);
  ASSERT_EQ(demo.size(), 2u);
  EXPECT_EQ(demo[0].what, "approval");
  EXPECT_TRUE(demo[0].flag);
  EXPECT_EQ(demo[0].items, demoApprovals(t.app));
  EXPECT_EQ(demo[1].what, "notice");
  EXPECT_TRUE(demo[1].flag);
  EXPECT_EQ(demo[1].items, demoNotices(t.app));
  EXPECT_GE(t.fake.clock->now() - before, kDemoDelay);

  const Item& a = demo[0].items[1];
  EXPECT_EQ(a.SN, "SP20261127019");
  EXPECT_EQ(a.Title, "自定义测试审批");
  EXPECT_EQ(a.CreatedAt, "2026-11-27 21:02");
  EXPECT_EQ(a.Source, "");
  EXPECT_FALSE(a.FlowName.empty());
  EXPECT_FALSE(a.Applicant.empty());
  EXPECT_TRUE(a.URL.starts_with("https://") && a.URL.ends_with(".example-approval.edu/")) << a.URL;
  EXPECT_TRUE(a.TaskID.is_null());
  const Item& n = demo[1].items[1];
  EXPECT_EQ(n.SN, "N902");
  EXPECT_EQ(n.Source, "notice");
  EXPECT_EQ(n.Title, "统一身份认证系统维护公告");
  EXPECT_EQ(n.CreatedAt, "2026-11-27 18:00");
  EXPECT_FALSE(n.SourceName.empty());
  EXPECT_EQ(n.Subtitle, n.SourceName);
  EXPECT_EQ(n.URL, "https://portal.example.edu/portal/notices.html");
  EXPECT_TRUE(n.Applicant.empty() && n.FlowName.empty());
}

TEST(Demo, OffUnlessExactlyOne) {
  TestApp t(false);
  auto p = std::make_unique<RecordingPanel>();
  RecordingPanel* panel = p.get();
  t.app.panel = std::move(p);
  t.fake.system->setEnv("RAVO_TRAY_DEMO", "1 ");
  t.fake.tray->endAtOnce = true;
  runMain(t.app, {"pemra"});
  markStopping();  // ends the loop tasks that the tray's start left running
  t.fake.windows->quit();
  t.app.tasks.joinAll();
  for (auto& f : panel->fills())
    for (auto& it : f.items) EXPECT_NE(it.SN, "SP20261127024");
}

}  // namespace
}  // namespace pemra::test
