// Loading cfg at start and saving it whole through config.json.tmp.
#pragma once

#include "app/app.h"

namespace pemra {

// Fills app.configPath and app.cfg: defaults, the file's values, the token
// (unsealed, or a plain one migrated to its sealed form and saved at once),
// then the lower bounds. Runs before any other task exists.
void loadConfig(App& app);

// Writes app.cfg without its plain token. The caller holds app.stateMu for the
// whole call (start-up excepted). Failures of the write and of the final
// rename are logged; config.json is then untouched.
void saveConfig(App& app);

}  // namespace pemra
