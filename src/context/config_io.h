// The app's settings file: app.cfg loaded at start and saved whole, with the
// outcome in the log.
#pragma once

#include <expected>
#include <string>

#include "context/app.h"

namespace pemra {

// Fills app.configPath and app.cfg (see loadConfig in config/config_store.h)
// and logs what loading did. Runs before any other task exists.
void loadConfig(App& app);

// Writes app.cfg without its plain token. The caller holds app.stateMu for the
// whole call (start-up excepted). A failure is logged as "保存配置失败: ..."
// and returned; config.json is then untouched. So it is for the whole run
// when loading could not move an unusable file aside.
std::expected<void, std::string> saveConfig(App& app);

}  // namespace pemra
