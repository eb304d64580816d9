#include "support/fuzz_app.h"

#include <filesystem>

#include "app/log.h"
#include "config/config.h"
#include "config/config_store.h"

namespace pemra::fuzz {
namespace {

OneReplyHttps* installHttps(fake::FakePlatform& fake) {
  auto h = std::make_unique<OneReplyHttps>();
  OneReplyHttps* raw = h.get();
  fake.platform.https = std::move(h);
  return raw;
}

}  // namespace

FuzzApp::FuzzApp() : dir(makeTempDir()), https(installHttps(fake)), app(fake.platform) {
  fake.system->setEnv("APPDATA", dir);
  app.configPath = configFilePath(*fake.system);
  std::filesystem::create_directories(configDir(*fake.system));
  // The settings server is never started: the targets call its handling directly.
  app.setup.portFirst = app.setup.portLast = 0;
  // Timers (the quit route's) wait for a clock that the targets never move.
  fake.clock->autoAdvance = false;
  initLog(configDir(*fake.system), *fake.clock);
}

FuzzApp::~FuzzApp() {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

FuzzApp& FuzzApp::get() {
  static FuzzApp* app = new FuzzApp();  // never destroyed: libFuzzer ends the process its own way
  return *app;
}

void FuzzApp::resetConfig() {
  std::lock_guard lk(app.stateMu);
  app.cfg = Config{};
}

}  // namespace pemra::fuzz
