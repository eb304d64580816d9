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
  resetLogForTests();
  resetStopSignalForTests();
}

std::string TestApp::configDir() const { return pemra::configDir(*fake.system); }
std::string TestApp::configFile() const { return configFilePath(*fake.system); }
std::string TestApp::log() const { return readFile(platform::joinPath(configDir(), "app.log")); }

}  // namespace pemra::test
