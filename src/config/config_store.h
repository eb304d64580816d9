// Loading cfg at start and saving it whole through config.json.tmp.
#pragma once

#include "app/app.h"

namespace pemra {

// Fills app.configPath and app.cfg: defaults, the file's values, the token
// (unsealed, or a plain one migrated to its sealed form and saved at once),
// then the lower bounds. Runs before any other task exists. A config.json that
// exists but is not a JSON object (or cannot be read, or is too large) is
// logged with why and where, moved to config.json.broken (replacing an older
// one) and the defaults are used; an empty one is only logged.
void loadConfig(App& app);

// Writes app.cfg without its plain token. The caller holds app.stateMu for the
// whole call (start-up excepted). Failures of the write and of the final
// rename are logged; config.json is then untouched. So it is for the whole
// run when loadConfig could not move an unusable file aside.
void saveConfig(App& app);

}  // namespace pemra
