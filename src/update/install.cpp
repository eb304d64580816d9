#include "update/install.h"

#include "app/log.h"
#include "context/policy_io.h"
#include "context/quit.h"
#include "context/settings.h"
#include "context/version.h"
#include "platform/file.h"
#include "update/check.h"
#include "update/digest.h"
#include "update/download.h"
#include "update/trust.h"
#include "update/update_state.h"
#include "util/scope_exit.h"
#include "util/utf.h"

namespace pemra {

bool askUpdate(App& app, const std::string& latest, const std::string& notes) {
  std::string text = format(
      "发现新版本 %s（当前 %s）\n\n%s\n\n安装包已经下载好了。现在更新吗？\n"
      "更新大约 10 秒，Pemra会自动重新启动，令牌和设置都保留。",
      displayLine(latest), appVersion, displayLines(notes));
  return app.os.dialogs->askYesNo("Pemra · 有可用更新", text, kAskUpdateStyle);
}

namespace {

void snoozeUpdate(App& app, const UpdateManifest& m) {
  auto now =
      std::chrono::duration_cast<std::chrono::seconds>(app.os.clock->now().time_since_epoch());
  changeSettings(app, [&](Config& cfg) {
    cfg.SnoozeUntil = now.count() + kSnoozeSeconds;
    return true;
  });
  logf("用户选了稍后，4 小时后再提醒 %s", m.Latest);
}

}  // namespace

void promptUpdate(App& app, const UpdateManifest& m, const std::string& path) {
  if (askUpdate(app, m.Latest, m.Notes)) {
    runInstaller(app, path);
    return;
  }
  snoozeUpdate(app, m);
}

void promptDownloadPage(App& app, const UpdateManifest& m) {
  std::string text = format(
      "发现新版本 %s（当前 "
      "%s）\n\n%s\n\n这台电脑不能直接安装，请从下载页取新版本。现在打开下载页吗？",
      displayLine(m.Latest), appVersion, displayLines(m.Notes));
  if (app.os.dialogs->askYesNo("Pemra · 有可用更新", text, kAskUpdateStyle)) {
    manualDownload(app);
    return;
  }
  snoozeUpdate(app, m);
}

void runInstaller(App& app, const std::string& path) {
  if (path.empty()) {
    messageBox(app, "Pemra", "安装包还没下载好，请稍后再试");
    return;
  }
  if (platform::fileKind(path) != platform::FileKind::file) {
    messageBox(app, "Pemra", "安装包不见了，请重新点「检查更新」");
    return;
  }
  std::optional<UpdateManifest> offered;
  {
    std::lock_guard lk(app.stateMu);
    offered = app.update->pendingUpdate;
  }
  if (offered && !fileSHAOK(*app.os.sha256, path, offered->SHA256)) {
    messageBox(app, "Pemra", "安装包校验失败，已阻止执行。请重新点「检查更新」。");
    return;
  }
  // Again right before the start: the file may have been swapped since.
  if (auto signedOK = installerTrusted(app.update->trust, *app.os.signatures, path); !signedOK) {
    logf("安装包签名检查失败，已删除：%v", signedOK.error());
    platform::removeFile(path);
    {
      std::lock_guard lk(app.stateMu);
      if (app.update->pendingInstaller == path) app.update->pendingInstaller.clear();
    }
    messageBox(app, "Pemra", "安装包校验失败，已阻止执行。请重新点「检查更新」。");
    return;
  }

  platform::ProcessSpec spec;
  spec.program = path;
  spec.args = {"/S"};
  spec.workDir = platform::parentPath(path);
  spec.hidden = true;
  auto started = app.os.processes->start(spec);
  if (!started) {
    messageBox(app, "Pemra", "启动安装程序失败：" + started.error());
    return;
  }
  started->reset();  // not waited for: the installer outlives this program
  logf("安装程序已启动：%s", path);
  app.os.clock->sleepFor(kQuitAfterInstallerStart);
  quitApp(app);
}

void applyUpdate(App& app) {
  if (updatesOff(app)) return;
  if (!app.os.shell->runsInstallers() || app.machineInstall) {
    manualDownload(app);
    return;
  }
  UpdateManifest m;
  std::string path;
  {
    std::unique_lock lk(app.stateMu);
    if (!app.update->pendingUpdate || app.update->updating) return;
    m = *app.update->pendingUpdate;
    path = app.update->pendingInstaller;
    if (path.empty()) {
      lk.unlock();
      auto got = downloadUpdate(app, m);
      if (!got) {
        messageBox(app, "Pemra", "下载失败：" + got.error());
        return;
      }
      path = *got;
      lk.lock();
      app.update->pendingInstaller = path;
      // A second click whose question opened while this one downloaded.
      if (app.update->updating) return;
    }
    app.update->updating = true;
  }
  ScopeExit clear([&app] {
    std::lock_guard lk(app.stateMu);
    app.update->updating = false;
  });
  if (askUpdate(app, m.Latest, m.Notes)) runInstaller(app, path);
}

}  // namespace pemra
