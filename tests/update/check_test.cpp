#include <gtest/gtest.h>

#include <chrono>

#include "config/config.h"
#include "update/check.h"
#include "update/install.h"
#include "update/update_fixture.h"
#include "update/update_hooks.h"

namespace pemra::test {
namespace {

using namespace std::chrono;

class Check : public UpdateTest {
 protected:
  // The portal's version reply for latest, naming the installer that serve() offers.
  void offer(const std::string& latest, const std::string& bytes, std::int64_t size = 0,
             std::string sha = "", const std::string& notes = "修复了若干问题") {
    std::string url = serve("ravo-approval-tray-setup-" + latest + ".exe", bytes);
    nlohmann::json reply = {{"ok", true},
                            {"platform", "tray"},
                            {"latest", latest},
                            {"url", url},
                            {"sha256", sha.empty() ? sha256Hex(bytes) : sha},
                            {"size", size},
                            {"notes", notes},
                            {"force", false},
                            {"publishedAt", "2026-12-01"}};
    route("GET /portal/api/app/version", {{"json", reply}});
  }
  std::int64_t nowSeconds() const {
    return duration_cast<seconds>(t.fake.clock->now().time_since_epoch()).count();
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& s : t.fake.dialogs->shown()) out.push_back(s.text.value_or(""));
    return out;
  }
  bool pendingUpdate() {
    std::lock_guard lk(app.stateMu);
    return app.update->pendingUpdate.has_value();
  }
  std::string pendingInstaller() {
    std::lock_guard lk(app.stateMu);
    return app.update->pendingInstaller;
  }
  bool has(const std::string& line) const { return t.log().find(line) != std::string::npos; }
};

TEST_F(Check, NoNewerVersionClearsTheOfferAndSaysSo) {
  for (std::string latest : {"2.0.16", "2.0.9", "v2.0.16", "2.0"}) {
    for (bool manual : {false, true}) {
      SCOPED_TRACE(latest + (manual ? " manual" : " automatic"));
      {
        std::lock_guard lk(app.stateMu);
        app.update->pendingUpdate = manifest("2.0.17", "https://x/", "", 0);
      }
      t.fake.tray->show(*app.menu.updateItem);
      t.fake.tray->show(*app.menu.skipItem);
      auto before = t.fake.dialogs->shown().size();
      offer(latest, installerBytes(latest));
      checkUpdate(app, manual);
      EXPECT_FALSE(pendingUpdate());
      EXPECT_FALSE(entry(app.menu.updateItem).visible);
      EXPECT_FALSE(entry(app.menu.skipItem).visible);
      EXPECT_TRUE(has("已是最新版本 2.0.16"));
      auto shown = t.fake.dialogs->shown();
      ASSERT_EQ(shown.size(), before + (manual ? 1 : 0));
      if (manual) {
        EXPECT_EQ(shown.back().text, "已经是最新版本 2.0.16");
        EXPECT_EQ(shown.back().caption, "Pemra");
      }
      EXPECT_EQ(downloads(), 0);
    }
  }
}

TEST_F(Check, NewerVersionIsOfferedDownloadedAndAskedThenSnoozedOnNo) {
  std::string bytes = installerBytes();
  offer("2.0.17", bytes);
  checkUpdate(app, false);

  auto item = entry(app.menu.updateItem);
  EXPECT_TRUE(item.visible);
  EXPECT_TRUE(item.enabled);
  EXPECT_EQ(item.title, "⬆ 立即更新到 2.0.17");
  EXPECT_EQ(item.tooltip, "修复了若干问题");
  EXPECT_TRUE(entry(app.menu.skipItem).visible);
  EXPECT_TRUE(pendingUpdate());
  EXPECT_EQ(pendingInstaller(), installerPath());
  EXPECT_EQ(readFile(installerPath()), bytes);
  EXPECT_TRUE(has("发现新版本 2.0.17（当前 2.0.16）"));

  auto shown = t.fake.dialogs->shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, "Pemra · 有可用更新");
  EXPECT_EQ(shown[0].style, 0x50044u);
  EXPECT_EQ(
      shown[0].text,
      "发现新版本 2.0.17（当前 2.0.16）\n\n修复了若干问题\n\n安装包已经下载好了。现在更新吗？\n"
      "更新大约 10 秒，Pemra会自动重新启动，令牌和设置都保留。");

  // No: four hours from the answer, saved, nothing started.
  std::int64_t expected = nowSeconds() + 4 * 3600;
  {
    std::lock_guard lk(app.stateMu);
    EXPECT_EQ(app.cfg.SnoozeUntil, expected);
  }
  EXPECT_EQ(decodeConfig(readFile(t.configFile())).SnoozeUntil, expected);
  EXPECT_TRUE(has("用户选了稍后，4 小时后再提醒 2.0.17"));
  EXPECT_TRUE(t.fake.processes->started().empty());
}

// The notes are the portal's text: the entry's tooltip and the question show
// them on their own lines, without bidirectional or other control characters.
TEST_F(Check, NotesAreShownWithoutBidiOrControlCharacters) {
  offer("2.0.17", installerBytes(), 0, "", "修复\u202E问题\r\n\u2066第二行\x1b\t完");
  checkUpdate(app, false);
  EXPECT_EQ(entry(app.menu.updateItem).tooltip, "修复问题\n第二行 完");
  auto shown = texts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("（当前 2.0.16）\n\n修复问题\n第二行 完\n\n安装包已经下载好了。"),
            std::string::npos)
      << shown[0];
}

TEST_F(Check, SkippedVersionStopsOnlyTheAutomaticCheck) {
  offer("2.0.17", installerBytes());
  {
    std::lock_guard lk(app.stateMu);
    app.cfg.SkippedVer = "2.0.17";
  }
  checkUpdate(app, false);
  EXPECT_TRUE(has("跳过版本 2.0.17（用户选过以后再说）"));
  EXPECT_FALSE(pendingUpdate());
  EXPECT_FALSE(entry(app.menu.updateItem).visible);
  EXPECT_EQ(downloads(), 0);
  EXPECT_TRUE(t.fake.dialogs->shown().empty());

  checkUpdate(app, true);
  EXPECT_TRUE(pendingUpdate());
  EXPECT_TRUE(entry(app.menu.updateItem).visible);
  EXPECT_EQ(downloads(), 1);
  ASSERT_EQ(t.fake.dialogs->shown().size(), 1u);
  EXPECT_EQ(t.fake.dialogs->shown()[0].caption, "Pemra · 有可用更新");
}

TEST_F(Check, SnoozeAheadDownloadsButDoesNotAskAutomatically) {
  std::string bytes = installerBytes();
  offer("2.0.17", bytes, static_cast<std::int64_t>(bytes.size()));
  // The fake clock stands at 09:00 local (UTC+8); one hour ahead is 10:00.
  {
    std::lock_guard lk(app.stateMu);
    app.cfg.SnoozeUntil = nowSeconds() + 3600;
  }
  checkUpdate(app, false);
  EXPECT_EQ(pendingInstaller(), installerPath());
  EXPECT_EQ(downloads(), 1);
  EXPECT_TRUE(has("用户点过「稍后」，10:00 之前不再弹窗")) << t.log();
  EXPECT_TRUE(t.fake.dialogs->shown().empty());

  // The next automatic check reuses the verified file; the manual one asks at once.
  checkUpdate(app, false);
  EXPECT_EQ(downloads(), 1);
  EXPECT_TRUE(t.fake.dialogs->shown().empty());
  checkUpdate(app, true);
  EXPECT_EQ(downloads(), 1);
  EXPECT_EQ(t.fake.dialogs->shown().size(), 1u);

  // That No snoozed again, for four hours from then; once they have passed,
  // the automatic check asks again.
  t.fake.clock->advance(hours(3));
  checkUpdate(app, false);
  EXPECT_EQ(t.fake.dialogs->shown().size(), 1u);
  t.fake.clock->advance(hours(1) + seconds(1));
  checkUpdate(app, false);
  EXPECT_EQ(t.fake.dialogs->shown().size(), 2u);
}

TEST_F(Check, FailuresAreLoggedAndShownOnlyWhenManual) {
  route("GET /portal/api/app/version", {{"body", "<html>oops</html>"}});
  checkUpdate(app, false);
  EXPECT_TRUE(has("检查更新失败: 版本信息无法解析"));
  EXPECT_TRUE(t.fake.dialogs->shown().empty());
  checkUpdate(app, true);
  EXPECT_EQ(texts(), std::vector<std::string>{"检查更新失败：版本信息无法解析"});

  // A download failure keeps the offer, so the update entry stays usable.
  std::string bytes = installerBytes();
  offer("2.0.17", bytes, 0, sha256Hex("other bytes"));
  checkUpdate(app, false);
  EXPECT_TRUE(has("自动下载失败: 安装包校验失败（文件损坏或被篡改）"));
  EXPECT_EQ(t.fake.dialogs->shown().size(), 1u);
  checkUpdate(app, true);
  EXPECT_EQ(texts().back(), "发现新版本 2.0.17，但下载失败：安装包校验失败（文件损坏或被篡改）");
  EXPECT_TRUE(pendingUpdate());
  EXPECT_TRUE(entry(app.menu.updateItem).visible);
  EXPECT_TRUE(pendingInstaller().empty());
}

TEST_F(Check, AHeldVersionRequestIsNotSentAndSaysUntilWhen) {
  route("GET /portal/api/app/version",
        {{"status", 503}, {"headers", {{"Retry-After", "600"}}}, {"body", "<html>busy</html>"}});
  checkUpdate(app, false);
  EXPECT_TRUE(has("版本检查暂缓到 09:10（门户答复 503，要求稍后再试）"));
  checkUpdate(app, true);  // a person's check waits out the portal's hold too
  EXPECT_EQ(texts(), std::vector<std::string>{"检查更新失败：门户要求暂缓，09:10 之后再试"});
  manualDownload(app);
  int asked = 0;
  for (const auto& r : sim.requests())
    asked += r.value("path", "").starts_with("/portal/api/app/version");
  EXPECT_EQ(asked, 1);

  // Failures in a row hold back the scheduled check only.
  t.fake.clock->advance(std::chrono::minutes(10));
  route("GET /portal/api/app/version", {{"status", 500}, {"body", "<html>down</html>"}});
  checkUpdate(app, false);
  EXPECT_TRUE(has("版本检查连续失败 2 次"));
  checkUpdate(app, false);
  EXPECT_EQ(texts().size(), 2u);
  EXPECT_TRUE(has("检查更新失败: 连续失败，"));
  checkUpdate(app, true);
  asked = 0;
  for (const auto& r : sim.requests())
    asked += r.value("path", "").starts_with("/portal/api/app/version");
  EXPECT_EQ(asked, 3);
}

// The version check notes its outcome for the diagnostics page; a failed
// download after a good manifest is not a failed check.
TEST_F(Check, TheCheckNotesItsFailureAndItsSuccess) {
  auto record = [&] {
    std::lock_guard lk(app.stateMu);
    return app.engine.checks[static_cast<std::size_t>(CheckKind::Version)];
  };
  route("GET /portal/api/app/version", {{"body", "<html>oops</html>"}});
  platform::SysTime failedAt = t.fake.clock->now();
  checkUpdate(app, false);
  EXPECT_EQ(record().lastFailure, failedAt);
  EXPECT_EQ(record().lastError, "版本信息无法解析");
  EXPECT_EQ(record().lastSuccess, platform::SysTime{});

  t.fake.clock->advance(minutes(5));
  offer("2.0.17", installerBytes(), 0, sha256Hex("other bytes"));
  checkUpdate(app, false);
  EXPECT_EQ(record().lastAttempt, t.fake.clock->now());
  EXPECT_EQ(record().lastSuccess, t.fake.clock->now());
  EXPECT_EQ(record().lastFailure, failedAt);
}

TEST_F(Check, AFailedNewerDownloadKeepsTheOlderInstaller) {
  std::string older = installerBytes("2.0.17");
  offer("2.0.17", older, static_cast<std::int64_t>(older.size()));
  {
    std::lock_guard lk(app.stateMu);
    app.cfg.SnoozeUntil = nowSeconds() + 3600;  // keep the question away
  }
  checkUpdate(app, false);
  ASSERT_EQ(pendingInstaller(), installerPath("2.0.17"));
  offer("2.0.18", installerBytes("2.0.18"), 0, sha256Hex("tampered"));
  checkUpdate(app, false);
  EXPECT_EQ(pendingInstaller(), installerPath("2.0.17"));
}

TEST_F(Check, SkipRemembersTheOfferedVersionAndSaves) {
  offer("2.0.17", installerBytes());
  {
    std::lock_guard lk(app.stateMu);
    app.cfg.SnoozeUntil = nowSeconds() + 3600;
  }
  checkUpdate(app, false);
  wireUpdateHooks(app);
  app.hooks.skipPendingVersion();
  EXPECT_EQ(decodeConfig(readFile(t.configFile())).SkippedVer, "2.0.17");
  checkUpdate(app, false);
  EXPECT_TRUE(has("跳过版本 2.0.17（用户选过以后再说）"));
}

TEST_F(Check, ManualDownloadOpensTheAddressOrExplains) {
  offer("2.0.17", installerBytes());
  manualDownload(app);
  auto started = t.fake.processes->started();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].program, "open-link");
  EXPECT_EQ(started[0].args.at(0), sim.base() + "/downloads/ravo-approval-tray-setup-2.0.17.exe");
  EXPECT_TRUE(t.fake.dialogs->shown().empty());

  app.links.portalBase = "https://localhost:1/unreachable";
  manualDownload(app);
  EXPECT_EQ(texts(), std::vector<std::string>{"下载地址取不到，请到门户「Pemra」页面下载。"});
}

// Where the installer cannot run (the Linux desktop), a newer version is
// offered as its download page: nothing is downloaded, Yes opens the page,
// No postpones the question as for the installer.
TEST_F(Check, WithoutInstallersTheDownloadPageIsOffered) {
  t.fake.shell->installers = false;
  offer("2.0.17", installerBytes());
  const std::string page = sim.base() + "/downloads/ravo-approval-tray-setup-2.0.17.exe";

  checkUpdate(app, false);
  EXPECT_TRUE(entry(app.menu.updateItem).visible);
  EXPECT_TRUE(pendingUpdate());
  EXPECT_EQ(downloads(), 0);
  auto shown = t.fake.dialogs->shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, "Pemra · 有可用更新");
  EXPECT_EQ(shown[0].text,
            "发现新版本 2.0.17（当前 2.0.16）\n\n修复了若干问题\n\n"
            "这台电脑不能直接安装，请从下载页取新版本。现在打开下载页吗？");
  std::int64_t snoozed = nowSeconds() + 4 * 3600;
  EXPECT_EQ(decodeConfig(readFile(t.configFile())).SnoozeUntil, snoozed);
  EXPECT_TRUE(has("用户选了稍后，4 小时后再提醒 2.0.17"));
  EXPECT_TRUE(t.fake.processes->started().empty());

  // Within the four hours only a manual check asks; Yes opens the page.
  checkUpdate(app, false);
  EXPECT_EQ(t.fake.dialogs->shown().size(), 1u);
  t.fake.dialogs->answers = {true};
  checkUpdate(app, true);
  EXPECT_EQ(t.fake.dialogs->shown().size(), 2u);
  auto started = t.fake.processes->started();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].program, "open-link");
  EXPECT_EQ(started[0].args.at(0), page);

  // The update entry opens the page too, and never starts an installer.
  applyUpdate(app);
  started = t.fake.processes->started();
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[1].program, "open-link");
  EXPECT_EQ(started[1].args.at(0), page);
  EXPECT_EQ(downloads(), 0);
  EXPECT_EQ(t.fake.tray->quitRequests.load(), 0);
}

}  // namespace
}  // namespace pemra::test
