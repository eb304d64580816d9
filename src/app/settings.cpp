#include "app/settings.h"

#include <mutex>

#include "config/config_store.h"

namespace pemra {

void changeSettings(App& app, const std::function<bool(Config&)>& change) {
  std::lock_guard lk(app.stateMu);
  if (change(app.cfg)) saveConfig(app);
}

}  // namespace pemra
