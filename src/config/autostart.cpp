#include "config/autostart.h"

#include <string>

namespace pemra {

bool autostartEnabled(App& app) { return app.os.autostart->enabled(); }

void setAutostart(App& app, bool on) {
  std::string path = on ? app.os.system->selfPath() : std::string();
  app.os.autostart->set(on, path);
}

void wireAutostartHooks(App& app) {
  app.hooks.autostartEnabled = [&app] { return autostartEnabled(app); };
  app.hooks.setAutostart = [&app](bool on) { setAutostart(app, on); };
}

}  // namespace pemra
