#include "update/update_hooks.h"

#include "update/check.h"
#include "update/install.h"

namespace pemra {

void wireUpdateHooks(App& app) {
  app.hooks.checkUpdate = [&app](bool manual) { checkUpdate(app, manual); };
  app.hooks.applyUpdate = [&app] { applyUpdate(app); };
  app.hooks.manualDownload = [&app] { manualDownload(app); };
  app.hooks.skipPendingVersion = [&app] { skipPendingVersion(app); };
}

}  // namespace pemra
