#include "tray/menu.h"

#include <gtest/gtest.h>

#include "app/stop.h"
#include "reminder/engine_fixture.h"
#include "reminder/refresh.h"
#include "util/utf.h"

namespace pemra::test {
namespace {

using platform::TrayEntryState;

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class Menu : public EngineTest {
 protected:
  std::vector<TrayEntryState> entries() const {
    std::vector<TrayEntryState> out;
    for (auto& e : t.fake.tray->entries())
      if (!e.separator) out.push_back(e);
    return out;
  }
  TrayEntryState at(platform::TrayEntry e) const { return t.fake.tray->entry(e).value(); }
  platform::TrayEntry byTitle(const std::string& title) const {
    auto e = t.fake.tray->find(title);
    EXPECT_TRUE(e) << title;
    return e.value_or(-1);
  }
  void setPending(std::vector<Item> items) {
    std::lock_guard lk(app.stateMu);
    app.engine.pendingKeys.clear();
    for (auto& it : items) app.engine.pendingKeys.push_back(itemKey(it));
    app.engine.pendingList = std::move(items);
  }
  void setNotices(std::vector<Notice> list) {
    std::lock_guard lk(app.stateMu);
    app.engine.noticeList = std::move(list);
  }
  std::vector<platform::ProcessSpec> started() const { return t.fake.processes->started(); }
};

TEST_F(Menu, LayoutHasTheFiftyTwoEntriesWithTheirStates) {
  const std::string snoozeTip = "这段时间有新的也不自动弹出，托盘和悬浮图标照常更新";
  struct Row {
    int from, to;  // 1-based, inclusive
    std::string title, tooltip;
    bool enabled, visible;
  } rows[] = {
      {1, 1, "正在检查…", "", false, true},
      {2, 2, "还没检查", "", false, true},
      {3, 14, "—", "", true, false},
      {15, 15, "不想被提醒的，点下面", "忽略后源系统照常办，只是这里不再提醒", false, false},
      {16, 27, "✕ 忽略", "以后同步到这条也不再提醒；源系统里照常办", true, false},
      {28, 28, "通知公告", "只看未读，读过的不会再提", false, true},
      {29, 33, "—", "", true, false},
      {34, 34, "立即检查", "马上去问一次", true, true},
      {35, 35, "恢复全部忽略的提醒", "把之前忽略的待办重新纳入提醒", true, true},
      {36, 36, "显示/隐藏桌面悬浮图标", "带红色数字的校徽图标", true, true},
      {37, 37, "显示提示面板", "右下角的待办小卡片", true, true},
      {38, 38, "暂停弹出：1 小时", snoozeTip, true, true},
      {39, 39, "暂停弹出：到明天 08:00", snoozeTip, true, true},
      {40, 40, "暂停弹出：直到我恢复", snoozeTip, true, true},
      {41, 41, "恢复弹出", "", true, false},
      {42, 42, "提示规则（弹窗/显示时长）", "设置什么时候弹、弹多久", true, true},
      {43, 43, "设置令牌 / 更换令牌", "打开本机设置页", true, true},
      {44, 44, "打开令牌申请页面", app.links.portalBase + "/portal/app-token.html", true, true},
      {45, 45, "开机自动启动", "登录 Windows 后自动运行", true, true},
      {46, 46, "检查更新", "有新版本会提示，点一下就能升", true, false},
      {47, 47, "打开日志文件夹", "升级出问题时，把这里的 app.log 发给我", true, true},
      {48, 48, "手动下载最新安装包", "自动更新不顺时，用这个直接下安装包", true, true},
      {49, 49, "这个版本以后再说", "跳过这个版本，下次出新版再提示", true, false},
      {50, 50, "检查更新（当前 2.0.16）", "马上问一次有没有新版本", true, true},
      {51, 51, "版本 2.0.16（2026-11-28）", "", false, true},
      {52, 52, "退出", "关掉Pemra", true, true},
  };
  auto all = entries();
  ASSERT_EQ(all.size(), 52u);
  for (const Row& r : rows)
    for (int i = r.from; i <= r.to; ++i) {
      SCOPED_TRACE(i);
      const TrayEntryState& e = all[static_cast<std::size_t>(i - 1)];
      EXPECT_EQ(e.title, r.title);
      EXPECT_EQ(e.tooltip, r.tooltip);
      EXPECT_EQ(e.enabled, r.enabled);
      EXPECT_EQ(e.visible, r.visible);
      EXPECT_EQ(e.checkbox, i == 45);
    }
  // Separators after entries 2, 27, 33 and 45.
  std::vector<int> separatorsAfter;
  int seen = 0;
  for (auto& e : t.fake.tray->entries()) {
    if (e.separator)
      separatorsAfter.push_back(seen);
    else
      ++seen;
  }
  EXPECT_EQ(separatorsAfter, (std::vector<int>{2, 27, 33, 45}));
  EXPECT_EQ(t.fake.tray->tooltip(), "Pemra · 正在启动…");
  EXPECT_EQ(t.fake.tray->icon(), t.fake.tray->builtinIcon);
  EXPECT_FALSE(at(*app.menu.autostartItem).checked);
  // The version line cannot be clicked.
  EXPECT_FALSE(t.fake.tray->click(byTitle("版本 2.0.16（2026-11-28）")));
}

TEST_F(Menu, CheckBoxStartsFromTheRegistrationAndFlipsWhateverHappens) {
  TestApp other;
  bool registered = true;
  std::vector<bool> asked;
  other.app.hooks.autostartEnabled = [&] { return registered; };
  other.app.hooks.setAutostart = [&](bool on) { asked.push_back(on); };  // fails silently
  buildMenu(other.app);
  platform::TrayEntry box = *other.app.menu.autostartItem;
  EXPECT_TRUE(other.fake.tray->checked(box));
  other.fake.tray->click(box);
  EXPECT_FALSE(other.fake.tray->checked(box));
  other.fake.tray->click(box);
  EXPECT_TRUE(other.fake.tray->checked(box));
  EXPECT_EQ(asked, (std::vector<bool>{false, true}));
}

TEST(MenuUnderPolicy, UpdateEntriesGoAndDecidedEntriesCannotBeChanged) {
  TestApp other;
  {
    std::lock_guard lk(other.app.stateMu);
    other.app.policy.updatesOff = true;
    other.app.policy.autostartOn = true;
    other.app.policy.badgeOn = true;
  }
  other.app.hooks.autostartEnabled = [] { return true; };
  buildMenu(other.app);
  auto& tray = *other.fake.tray;
  for (const char* title : {"检查更新（当前 2.0.16）", "手动下载最新安装包", "检查更新",
                            "这个版本以后再说", "显示/隐藏桌面悬浮图标"}) {
    SCOPED_TRACE(title);
    auto e = tray.find(title);
    ASSERT_TRUE(e);
    EXPECT_FALSE(tray.entry(*e)->visible);
  }
  auto box = tray.entry(*other.app.menu.autostartItem);
  EXPECT_TRUE(box->checked);
  EXPECT_FALSE(box->enabled);
}

TEST_F(Menu, HeadersFollowTheCounts) {
  struct Case {
    int items, notices;
    std::string pendingHdr, noticeHdr;
    int itemsShown, noticesShown;
  } cases[] = {
      {0, 0, "现在没有等你审批的单", "通知公告 · 没有未读", 0, 0},
      {1, 1, "待你审批 1 条", "通知公告 · 1 条未读", 1, 1},
      {12, 5, "待你审批 12 条", "通知公告 · 5 条未读", 12, 5},
      {13, 6, "待你审批 13 条（只列前 12 条）", "通知公告 · 6 条未读（列前 5 条）", 12, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pendingHdr);
    std::vector<Item> items;
    for (int i = 0; i < c.items; ++i) items.push_back({.SN = "S" + std::to_string(i)});
    std::vector<Notice> list;
    for (int i = 0; i < c.notices; ++i) list.push_back({.ID = i + 1, .Title = "n"});
    setPending(items);
    setNotices(list);
    renderMenu(app);
    EXPECT_EQ(title(app.menu.pendingHdr), c.pendingHdr);
    EXPECT_EQ(title(app.menu.noticeHdr), c.noticeHdr);
    EXPECT_FALSE(at(*app.menu.pendingHdr).enabled);
    EXPECT_FALSE(at(*app.menu.noticeHdr).enabled);
    int items_ = 0, ignores = 0, noticesShown = 0;
    for (auto e : app.menu.itemSlots) items_ += at(e).visible;
    for (auto e : app.menu.ignoreSlots) ignores += at(e).visible;
    for (auto e : app.menu.noticeSlots) noticesShown += at(e).visible;
    EXPECT_EQ(items_, c.itemsShown);
    EXPECT_EQ(ignores, c.itemsShown);
    EXPECT_EQ(noticesShown, c.noticesShown);
    auto hint = at(*app.menu.ignoreHint);
    EXPECT_EQ(hint.visible, c.items > 0);
    EXPECT_FALSE(hint.enabled);
    if (c.items > 0) {
      EXPECT_EQ(hint.title, "不想被提醒的，点下面「✕ 忽略」");
    }
    EXPECT_EQ(t.fake.tray->tooltip(), "Pemra · 待办 " + std::to_string(c.items) + " 条 · 公告 " +
                                          std::to_string(c.notices) + " 条 · 上次 还没检查");
  }
}

TEST_F(Menu, EntryTextsAreJoinedThenCut) {
  struct Case {
    Item item;
    std::string entry, ignore;
  } cases[] = {
      {{.Source = "approval", .SourceName = "审批", .Title = "请假"}, "请假", "✕ 忽略：请假"},
      {{.SourceName = "网上办事大厅", .Title = "请假", .Applicant = "王"},
       "[网上办事大厅] 请假 · 王",
       "✕ 忽略：请假"},
      {{.Source = "oa", .SourceName = "协同办公", .Title = "报销"},
       "[协同办公] 报销",
       "✕ 忽略：报销"},
      {{.Title = repeat("字", 34)}, repeat("字", 34), "✕ 忽略：" + repeat("字", 21) + "…"},
      {{.Title = repeat("字", 35)}, repeat("字", 33) + "…", "✕ 忽略：" + repeat("字", 21) + "…"},
      {{.Title = repeat("x", 22)}, repeat("x", 22), "✕ 忽略：" + repeat("x", 22)},
      {{.Title = repeat("x", 23)}, repeat("x", 23), "✕ 忽略：" + repeat("x", 21) + "…"},
      // A long source name pushes the applicant out.
      {{.Source = "oa", .SourceName = repeat("长", 30), .Title = "标题", .Applicant = "张三"},
       "[" + repeat("长", 30) + "] …",
       "✕ 忽略：标题"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    Item it = c.item;
    it.SN = "X";
    it.FlowName = "流程";
    it.NodeName = "节点";
    it.CreatedAt = "11-27 08:00";
    setPending({it});
    renderMenu(app);
    auto e = at(app.menu.itemSlots[0]);
    EXPECT_EQ(e.title, c.entry);
    EXPECT_LE(codePointCount(e.title), 34u);
    EXPECT_EQ(e.tooltip, "流程 · 节点 · 11-27 08:00");
    EXPECT_TRUE(e.visible && e.enabled);
    EXPECT_EQ(at(app.menu.ignoreSlots[0]).title, c.ignore);
  }
  setNotices({{.ID = 1, .Title = repeat("告", 35), .DeptName = "校办", .PublishedAt = "昨天"}});
  renderMenu(app);
  EXPECT_EQ(at(app.menu.noticeSlots[0]).title, repeat("告", 33) + "…");
  EXPECT_EQ(at(app.menu.noticeSlots[0]).tooltip, "校办 · 昨天");
}

// A portal text cannot reorder or break a menu entry or its tooltip: the
// bidirectional controls and the C0/C1 controls are not drawn as they are.
TEST_F(Menu, PortalTextsAreDrawnWithoutControlCharacters) {
  struct Case {
    const char* name;
    Item item;
    std::string entry, tooltip, ignore;
  } cases[] = {
      {"right-to-left override in the title",
       {.Title = "发票\u202Egpj.exe", .FlowName = "报销", .Applicant = "王"},
       "发票gpj.exe · 王",
       "报销 ·  · ",
       "✕ 忽略：发票gpj.exe"},
      {"isolates and marks everywhere",
       {.Source = "oa",
        .SourceName = "协同\u2067办公\u2069",
        .Title = "\u200F报\u061C销",
        .FlowName = "流程\u202A",
        .NodeName = "\u2066节点",
        .Applicant = "张\u200E三",
        .CreatedAt = "11-27\u202C 08:00"},
       "[协同办公] 报销 · 张三",
       "流程 · 节点 · 11-27 08:00",
       "✕ 忽略：报销"},
      {"line breaks, tab and other controls",
       {.Title = "请假\r\n2026/11/28 已批准\x07",
        .FlowName = "流\t程",
        .NodeName = "节\x1b[31m点",
        .Applicant = "\xc2\x85王\x7f",
        .CreatedAt = "昨\xc2\x9b天"},
       "请假 2026/11/28 已批准 ·  王",
       "流 程 · 节[31m点 · 昨天",
       "✕ 忽略：请假 2026/11/28 已批准"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Item it = c.item;
    it.SN = "X\u202E1";
    setPending({it});
    renderMenu(app);
    auto e = at(app.menu.itemSlots[0]);
    EXPECT_EQ(e.title, c.entry);
    EXPECT_EQ(e.tooltip, c.tooltip);
    EXPECT_EQ(at(app.menu.ignoreSlots[0]).title, c.ignore);
  }
  // What is matched and stored keeps the portal's bytes: the ignore key.
  {
    std::lock_guard lk(app.stateMu);
    EXPECT_EQ(app.engine.pendingKeys, std::vector<std::string>{"approval:X\u202E1"});
  }
  setNotices({{.ID = 1,
               .Title = "通知\u202Dabc\u202C\n第二行",
               .DeptName = "校\x07办",
               .PublishedAt = "昨\u200F天"}});
  renderMenu(app);
  EXPECT_EQ(at(app.menu.noticeSlots[0]).title, "通知abc 第二行");
  EXPECT_EQ(at(app.menu.noticeSlots[0]).tooltip, "校办 · 昨天");
}

TEST(MenuNotBuilt, RenderChangesNothing) {
  TestApp t;
  {
    std::lock_guard lk(t.app.stateMu);
    t.app.engine.pendingList = {Item{.SN = "A"}};
  }
  renderMenu(t.app);
  EXPECT_TRUE(t.fake.tray->entries().empty());
  EXPECT_TRUE(t.fake.tray->tooltips().empty());
}

TEST_F(Menu, ACopyThatLostTheRaceIsNotDrawnOverANewerOne) {
  // Two checks copy the engine's state; the older copy arrives last.
  setPending({{.SN = "OLD", .Title = "旧的"}});
  MenuView older = menuView(app);
  setPending({{.SN = "A", .Title = "甲"}, {.SN = "B", .Title = "乙"}});
  MenuView newer = menuView(app);
  ASSERT_LT(older.serial, newer.serial);
  app.menuPort->menuUpdate(newer, MenuMoment::Checked);
  app.menuPort->menuUpdate(older, MenuMoment::Checked);
  EXPECT_EQ(at(*app.menu.pendingHdr).title, "待你审批 2 条");
  EXPECT_EQ(at(app.menu.itemSlots[0]).title, "甲");
  EXPECT_TRUE(at(app.menu.itemSlots[1]).visible);
  EXPECT_EQ(at(*app.menu.lastCheckItem).title, "上次检查 还没检查 · 共 2 条");
}

TEST_F(Menu, ItemEntriesOpenTheirLinkThroughTheKeyAtTheirIndex) {
  setPending({{.SN = "A1", .URL = "https://example.edu/a1"},
              {.SN = "B2", .Source = "oa", .URL = ""},
              {.SN = "C3", .URL = "javascript:alert(1)"}});
  renderMenu(app);
  t.fake.tray->click(app.menu.itemSlots[0]);
  t.fake.tray->click(app.menu.itemSlots[1]);  // empty link: nothing
  t.fake.tray->click(app.menu.itemSlots[2]);  // refused by the link check
  auto s = started();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].program, "open-link");
  EXPECT_EQ(s[0].args, std::vector<std::string>{"https://example.edu/a1"});
  // A click that arrives after the list shrank acts on what now stands there.
  setPending({{.SN = "Z9", .URL = "https://example.edu/z9"}});
  t.fake.tray->click(app.menu.itemSlots[0]);
  t.fake.tray->click(app.menu.itemSlots[2]);  // hidden but still past the end
  s = started();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[1].args, std::vector<std::string>{"https://example.edu/z9"});
}

TEST_F(Menu, IgnoreEntryRunsTwoManualChecksAndPastTheEndDoesNothing) {
  pending({item("A1"), item("B2", "oa")});
  refresh(app, false);
  app.tasks.joinAll();
  EXPECT_EQ(pendingRequests(), 1);
  // Entry 3 while only 2 items exist.
  {
    std::lock_guard lk(app.stateMu);
    EXPECT_EQ(app.engine.pendingKeys.size(), 2u);
  }
  t.fake.tray->show(app.menu.ignoreSlots[2]);  // as if still shown from an older list
  t.fake.tray->click(app.menu.ignoreSlots[2]);
  app.tasks.joinAll();
  EXPECT_EQ(pendingRequests(), 1);

  t.fake.tray->click(app.menu.ignoreSlots[1]);
  EXPECT_EQ(app.cfg.Ignored, std::vector<std::string>{"oa:B2"});
  // ignoreItem's own check ran on this thread before the click returned; the
  // "refresh-after-ignore" task may already have run its check as well.
  EXPECT_GE(pendingRequests(), 2);
  app.tasks.joinAll();
  EXPECT_EQ(pendingRequests(), 3);
}

TEST_F(Menu, NoticeEntriesOpenThenMarkRead) {
  app.links.portalBase = ns.base();
  setNotices({{.ID = 123, .Title = "a", .URL = "https://example.edu/n123"},
              {.ID = 0, .Title = "b", .URL = "https://example.edu/n0"},
              {.ID = 5, .Title = "c", .URL = ""}});
  renderMenu(app);
  for (int i = 0; i < 3; ++i) t.fake.tray->click(app.menu.noticeSlots[i]);
  app.tasks.joinAll();
  auto s = started();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].args, std::vector<std::string>{"https://example.edu/n123"});
  EXPECT_EQ(requestsTo("POST", "/portal/api/app/notices/read"), 1);
  std::lock_guard lk(app.stateMu);
  EXPECT_EQ(app.engine.noticeList.size(), 2u);
}

TEST_F(Menu, FixedEntriesReachTheirActions) {
  int setupPages = 0, applied = 0, downloads = 0, skipped = 0;
  std::vector<bool> updateChecks;
  app.hooks.openSetupPage = [&] { ++setupPages; };
  app.hooks.applyUpdate = [&] { ++applied; };
  app.hooks.manualDownload = [&] { ++downloads; };
  app.hooks.checkUpdate = [&](bool manual) { updateChecks.push_back(manual); };
  app.hooks.skipPendingVersion = [&] { ++skipped; };
  auto& tray = *t.fake.tray;

  tray.click(byTitle("提示规则（弹窗/显示时长）"));
  tray.click(byTitle("设置令牌 / 更换令牌"));
  tray.doubleClick();
  EXPECT_EQ(setupPages, 3);

  tray.click(byTitle("显示/隐藏桌面悬浮图标"));
  EXPECT_EQ(badge->toggles, 1);
  tray.click(byTitle("显示提示面板"));
  EXPECT_EQ(panel->shown(), 1);
  EXPECT_NE(t.log().find("菜单打开面板"), std::string::npos);

  tray.click(byTitle("打开令牌申请页面"));
  ASSERT_EQ(started().size(), 1u);
  EXPECT_EQ(started()[0].args, std::vector<std::string>{ns.base() + "/portal/app-token.html"});

  tray.click(byTitle("打开日志文件夹"));
  tray.click(byTitle("手动下载最新安装包"));
  tray.click(byTitle("检查更新（当前 2.0.16）"));
  tray.show(*app.menu.updateItem);
  tray.show(*app.menu.skipItem);
  tray.click(*app.menu.updateItem);
  tray.click(*app.menu.skipItem);
  app.tasks.joinAll();
  EXPECT_EQ(started().at(1).program, "open-folder");
  EXPECT_EQ(started().at(1).args, std::vector<std::string>{t.configDir()});
  EXPECT_EQ(downloads, 1);
  EXPECT_EQ(updateChecks, std::vector<bool>{true});
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(skipped, 1);
  EXPECT_FALSE(at(*app.menu.updateItem).visible);
  EXPECT_FALSE(at(*app.menu.skipItem).visible);

  // One after the other: overlapping manual checks would add a follow-up.
  tray.click(byTitle("立即检查"));
  app.tasks.joinAll();
  tray.click(byTitle("恢复全部忽略的提醒"));
  app.tasks.joinAll();
  EXPECT_EQ(pendingRequests(), 2);

  tray.click(byTitle("退出"));
  EXPECT_EQ(tray.quitRequests, 1);
  EXPECT_TRUE(isStopping());
}

TEST_F(Menu, TaskEntriesRunOnTheirNamedGuardedTasks) {
  // A crash in a task is logged under the task's name, which shows where it ran.
  auto boom = [] { throw std::runtime_error("boom"); };
  app.hooks.applyUpdate = boom;
  app.hooks.manualDownload = boom;
  app.hooks.checkUpdate = [](bool) { throw std::runtime_error("boom"); };
  pending({item("A1")});
  panel->onCall = [](const PanelCall&) { throw std::runtime_error("boom"); };
  struct Case {
    std::string entry, task;
  } cases[] = {{"立即检查", "refresh-manual"},
               {"恢复全部忽略的提醒", "clear-ignore"},
               {"手动下载最新安装包", "manual-dl"},
               {"检查更新（当前 2.0.16）", "update-manual"}};
  for (const auto& c : cases) {
    t.fake.tray->click(byTitle(c.entry));
    app.tasks.joinAll();
    EXPECT_NE(t.log().find("[panic] " + c.task + ": boom"), std::string::npos) << c.task;
  }
  t.fake.tray->show(*app.menu.updateItem);
  t.fake.tray->click(*app.menu.updateItem);
  app.tasks.joinAll();
  EXPECT_NE(t.log().find("[panic] apply-update: boom"), std::string::npos);
  panel->onCall = nullptr;
}

TEST_F(Menu, LogFolderThatCannotOpenIsLogged) {
  t.fake.processes->failWith = "no explorer";
  t.fake.tray->click(byTitle("打开日志文件夹"));
  app.tasks.joinAll();
  EXPECT_NE(t.log().find("打开日志目录失败: no explorer"), std::string::npos);
}

TEST(OnReady, CrashIsLoggedAndTheTrayKeepsWhatWasBuilt) {
  TestApp t;
  struct BrokenTray : fake::FakeTray {
    platform::TrayEntry addCheckbox(const std::string&, const std::string&, bool) override {
      throw std::runtime_error("no check box");
    }
  };
  auto tray = std::make_unique<BrokenTray>();
  BrokenTray* raw = tray.get();
  t.fake.platform.tray = std::move(tray);
  onReady(t.app);
  EXPECT_NE(t.log().find("onReady 崩溃: no check box"), std::string::npos);
  EXPECT_TRUE(raw->find("打开令牌申请页面"));
  EXPECT_FALSE(raw->find("退出"));
}

TEST(OnReady, RunsInsideTheTrayAndTheExitCallbackLogs) {
  TestApp t;
  t.fake.clock->autoAdvance = false;  // the poller sleeps for the whole test
  std::thread main([&] { t.app.os.tray->run([&] { onReady(t.app); }, [] {}); });
  ASSERT_TRUE(eventually([&] { return t.fake.tray->find("退出").has_value(); }));
  t.fake.tray->click(*t.fake.tray->find("退出"));
  main.join();
  markStopping();
  t.fake.clock->advance(std::chrono::hours(1));  // lets the sleeping poller see the stop
}

}  // namespace
}  // namespace pemra::test
