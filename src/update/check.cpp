#include "update/check.h"

#include <chrono>
#include <optional>

#include "app/log.h"
#include "context/policy_io.h"
#include "context/quit.h"
#include "context/settings.h"
#include "context/version.h"
#include "portal/links.h"
#include "reminder/gates.h"
#include "update/download.h"
#include "update/install.h"
#include "update/trust.h"
#include "update/update_state.h"
#include "util/time_text.h"

namespace pemra {
namespace {

std::int64_t unixNow(App& app) {
  using namespace std::chrono;
  return duration_cast<seconds>(app.os.clock->now().time_since_epoch()).count();
}

std::string localHourMinute(App& app, std::int64_t unixSeconds) {
  platform::SysTime t{std::chrono::seconds(unixSeconds)};
  platform::LocalTime lt = app.os.clock->local(t);
  return hourMinuteText(lt.hour, lt.minute);
}

// The version request through its gate: a hold of the portal (and for the
// scheduled check the back-off) answers with the hold's text, sending nothing.
std::expected<UpdateManifest, std::string> gatedFetchVersion(App& app, bool scheduled) {
  CheckTicket ticket =
      beginCheck(app, CheckKind::Version, {.honourBackoff = scheduled, .ownToken = false});
  if (!ticket.go)
    return std::unexpected(
        format(ticket.backoff ? "连续失败，%s 之后再试" : "门户要求暂缓，%s 之后再试",
               clockText(app, ticket.heldUntil)));
  ReplyNote note;
  auto fetched = fetchVersion(*app.portalClient, app.links.portalBase, &note);
  endCheck(app, ticket, note, fetched ? nullptr : &fetched.error());
  return fetched;
}

}  // namespace

void checkUpdate(App& app, bool manual) {
  // Turned off by policy: not even the version is asked for.
  if (updatesOff(app)) return;
  auto fetched = gatedFetchVersion(app, !manual);
  if (!fetched) {
    logf("检查更新失败: %v", fetched.error());
    if (manual) messageBox(app, "Pemra", "检查更新失败：" + fetched.error());
    return;
  }
  Judgement judged =
      judgeManifest(*fetched, app.update->trust, *app.os.signatures, unixNow(app), appVersion);
  if (judged.verdict == Verdict::Unverified || judged.verdict == Verdict::Expired) {
    {
      std::lock_guard lk(app.stateMu);
      app.update->pendingUpdate.reset();
    }
    app.menuPort->updateUnverified(judged.error);
    logf("更新无法验证，不下载: %v", judged.error);
    if (manual) messageBox(app, "Pemra", "更新无法验证：" + judged.error);
    return;
  }
  const UpdateManifest& m = judged.manifest;

  if (judged.verdict == Verdict::NotNewer) {
    {
      std::lock_guard lk(app.stateMu);
      app.update->pendingUpdate.reset();
    }
    app.menuPort->updateWithdrawn();
    logf("已是最新版本 %s", appVersion);
    if (manual) messageBox(app, "Pemra", format("已经是最新版本 %s", appVersion));
    return;
  }

  std::string skipped;
  std::int64_t snoozeUntil = 0;
  {
    std::lock_guard lk(app.stateMu);
    skipped = app.cfg.SkippedVer;
    snoozeUntil = app.cfg.SnoozeUntil;
  }
  if (!manual && m.Latest == skipped) {
    logf("跳过版本 %s（用户选过以后再说）", m.Latest);
    return;
  }

  {
    std::lock_guard lk(app.stateMu);
    app.update->pendingUpdate = m;
  }
  app.menuPort->updateOffered(m.Latest, m.Notes);
  logf("发现新版本 %s（当前 %s）", m.Latest, appVersion);

  // Where the installer cannot run, nothing is downloaded: the question
  // offers the download page instead.
  // A machine-wide install lives where its users cannot write.
  const bool installs = app.os.shell->runsInstallers() && !app.machineInstall;
  std::string installer;
  if (installs) {
    auto path = downloadUpdate(app, m);
    if (!path) {
      logf("自动下载失败: %v", path.error());
      if (manual)
        messageBox(app, "Pemra", "发现新版本 " + m.Latest + "，但下载失败：" + path.error());
      return;
    }
    installer = *path;
    std::lock_guard lk(app.stateMu);
    app.update->pendingInstaller = installer;
  }
  if (!manual && unixNow(app) < snoozeUntil) {
    logf("用户点过「稍后」，%s 之前不再弹窗", localHourMinute(app, snoozeUntil));
    return;
  }
  if (installs)
    promptUpdate(app, m, installer);
  else
    promptDownloadPage(app, m);
}

void manualDownload(App& app) {
  if (updatesOff(app)) return;
  auto m = gatedFetchVersion(app, false);
  // With a key, only a verified manifest's address is opened.
  std::optional<Judgement> judged;
  if (m)
    judged = judgeManifest(*m, app.update->trust, *app.os.signatures, unixNow(app), appVersion);
  if (judged && (judged->verdict == Verdict::Offer || judged->verdict == Verdict::NotNewer) &&
      !judged->manifest.URL.empty()) {
    openURL(app.links, *app.os.shell, *app.os.processes, app.tasks, judged->manifest.URL);
    return;
  }
  messageBox(app, "Pemra", "下载地址取不到，请到门户「Pemra」页面下载。");
}

void skipPendingVersion(App& app) {
  changeSettings(app, [&app](Config& cfg) {
    if (app.update->pendingUpdate) cfg.SkippedVer = app.update->pendingUpdate->Latest;
    return true;
  });
}

}  // namespace pemra
