#include "config/autostart.h"

#include <string>

namespace pemra {

bool autostartEnabled(platform::AutostartStore& store) { return store.enabled(); }

void setAutostart(platform::AutostartStore& store, const platform::System& sys, bool on) {
  std::string path = on ? sys.selfPath() : std::string();
  store.set(on, path);
}

}  // namespace pemra
