#include "context/policy_io.h"

#include <mutex>

#include "app/log.h"
#include "config/autostart.h"
#include "platform/file.h"

namespace pemra {

Config ownSettings(const App& app) {
  return app.policy == Policy{} ? app.cfg : ownOf(app.cfg, app.ownCfg);
}

bool refreshPolicy(App& app, bool atStart) {
  std::vector<platform::PolicyScope> scopes;
  if (app.os.policy) scopes = app.os.policy->read();
  PolicyRead read = readPolicy(scopes);
  bool changed = false;
  {
    std::lock_guard lk(app.stateMu);
    changed = read.policy != app.policy;
    if (changed) {
      Config own = ownSettings(app);
      app.policy = read.policy;
      app.ownCfg = own;
      app.cfg = applyPolicy(own, app.policy);
    }
    app.policyInForce = read.inForce;
  }
  if (!changed && !atStart) return false;
  for (const std::string& line : read.log) logWrite(line);
  for (const PolicyInForce& p : read.inForce)
    logf("策略生效：%s = %s（%s）", p.name, p.value, p.where);
  if (atStart) {
    if (read.policy.portalBase) app.links.portalBase = *read.policy.portalBase;
    if (read.policy.trustedDomains) app.links.trustedDomains = *read.policy.trustedDomains;
    std::string marker =
        platform::joinPath(platform::parentPath(app.os.system->selfPath()), kMachineInstallMarker);
    app.machineInstall = platform::fileKind(marker) == platform::FileKind::file;
    if (app.machineInstall) logWrite("为所有用户安装：更新改为打开下载页");
  }
  return changed;
}

bool updatesOff(App& app) {
  std::lock_guard lk(app.stateMu);
  return app.policy.updatesOff.value_or(false);
}

void enforceAutostartPolicy(App& app) {
  std::optional<bool> forced;
  {
    std::lock_guard lk(app.stateMu);
    forced = app.policy.autostartOn;
  }
  if (!forced || !app.os.autostart) return;
  if (autostartEnabled(*app.os.autostart) == *forced) return;
  setAutostart(*app.os.autostart, *app.os.system, *forced);
  logf("按策略%s开机自动启动", *forced ? "打开" : "关闭");
}

}  // namespace pemra
