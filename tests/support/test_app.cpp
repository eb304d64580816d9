#include "support/test_app.h"

#include "app/log.h"
#include "app/stop.h"
#include "config/config.h"
#include "config/config_store.h"
#include "platform/file.h"
#include "util/paths.h"

namespace pemra::test {

TestApp::TestApp(bool openLog) : app(fake.platform) {
  resetStopSignalForTests();
  resetLogForTests();
  fake.system->setEnv("APPDATA", dir.path());
  app.configPath = configFilePath(*fake.system);
  // Tests never bind or probe the settings server's fixed ports unless they ask to.
  app.setup.portFirst = app.setup.portLast = 0;
  if (openLog) initLog(configDir(), *fake.clock);
}

TestApp::~TestApp() {
  markStopping();
  // The window loops end as they would with the process.
  fake.windows->quit();
  // Loops asleep on a stopped fake clock (the poller, the updater) wake, see
  // the stop signal and end.
  fake.clock->autoAdvance = true;
  fake.clock->advance(std::chrono::hours(24));
  app.tasks.joinAll();
  // A timer that fired in that advance may be handing its work to a task
  // just now, and that work may arm another: dropped (each waits for its
  // running action) and joined until none is left.
  for (int round = 0; round < 3; ++round) {
    dropTimers();
    app.tasks.joinAll();
  }
  resetLogForTests();
  resetStopSignalForTests();
}

void TestApp::dropTimers() {
  std::vector<std::unique_ptr<OneShotTimer>> dropped;
  {
    std::lock_guard lk(app.exitTimersMu);
    for (auto& x : app.exitTimers) dropped.push_back(std::move(x));
    app.exitTimers.clear();
  }
  {
    std::lock_guard lk(app.setup.timersMu);
    for (auto& x : app.setup.quitTimers) dropped.push_back(std::move(x));
    app.setup.quitTimers.clear();
  }
  {
    std::lock_guard lk(app.stateMu);
    dropped.push_back(std::move(app.engine.hideTimer));
    dropped.push_back(std::move(app.engine.moment.reviewTimer));
    dropped.push_back(std::move(app.engine.moment.snoozeTimer));
  }
  dropped.clear();  // outside the locks: an action may be taking one of them
}

std::string TestApp::configDir() const { return pemra::configDir(*fake.system); }
std::string TestApp::configFile() const { return configFilePath(*fake.system); }
std::string TestApp::log() const { return readFile(platform::joinPath(configDir(), "app.log")); }

}  // namespace pemra::test
