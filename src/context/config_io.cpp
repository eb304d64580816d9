#include "context/config_io.h"

#include "app/log.h"
#include "config/config_store.h"
#include "context/policy_io.h"

namespace pemra {

void loadConfig(App& app) {
  app.configPath = configFilePath(*app.os.system);
  LoadedConfig loaded = loadConfig(*app.os.system, *app.os.sealer, app.configPath);
  app.cfg = std::move(loaded.cfg);
  // The file holds the user's own values; policies already in force lie over them.
  app.ownCfg = app.cfg;
  app.cfg = applyPolicy(app.ownCfg, app.policy);
  app.configHeld = loaded.held;
  for (const std::string& line : loaded.log) logWrite(line);
}

std::expected<void, std::string> saveConfig(App& app) {
  if (app.configHeld) {
    std::string held = "配置文件无法使用也没能移开，本次不覆盖它";
    logf("保存配置失败: %v", held);
    return std::unexpected(held);
  }
  auto written = writeConfig(*app.os.system, app.configPath, ownSettings(app));
  if (!written) logf("保存配置失败: %v", written.error());
  return written;
}

}  // namespace pemra
