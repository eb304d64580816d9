#include "setup/engine_link.h"

#include <mutex>

#include "reminder/notices.h"
#include "reminder/refresh.h"

namespace pemra {

void startManualCheck(App& app) {
  app.tasks.safeGo("refresh-manual", [&app] { refresh(app, true); });
}

void newsSwitchedOn(App& app) {
  {
    std::lock_guard lk(app.stateMu);
    app.engine.newsFetchedAt = platform::SysTime{};
  }
  app.tasks.safeGo("news-on", [&app] { refreshNews(app); });
}

void newsSwitchedOff(App& app) {
  {
    std::lock_guard lk(app.stateMu);
    app.engine.newsList.clear();
  }
  app.panel->newsUpdate({}, false);
}

}  // namespace pemra
