#include "context/settings.h"

#include <mutex>

#include "context/config_io.h"
#include "context/policy_io.h"

namespace pemra {

std::expected<void, std::string> changeSettings(App& app,
                                                const std::function<bool(Config&)>& change) {
  std::lock_guard lk(app.stateMu);
  Config before = app.cfg;
  if (!change(app.cfg)) return {};
  if (app.policy != Policy{}) {
    // What the change set becomes the user's own; the policy stays laid over it.
    app.ownCfg = ownAfterChange(before, app.cfg, ownSettings(app));
    app.cfg = applyPolicy(app.ownCfg, app.policy);
  }
  return saveConfig(app);
}

}  // namespace pemra
