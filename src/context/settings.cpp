#include "context/settings.h"

#include <mutex>

#include "context/config_io.h"

namespace pemra {

std::expected<void, std::string> changeSettings(App& app,
                                                const std::function<bool(Config&)>& change) {
  std::lock_guard lk(app.stateMu);
  if (!change(app.cfg)) return {};
  return saveConfig(app);
}

}  // namespace pemra
