// The settings server alone, for the browser test: an App over the fake back
// end (real files, real HTTPS to the portal simulator, real time, and this
// system's check of who connects) whose server binds any free loopback port.
// The panel answers only for its shortcut. Prints "port N" once it listens and
// runs until a POST of "/quit".
// Usage: setup_page_server APPDATA_DIR PORTAL_BASE [NAME=VALUE...]
// (each NAME=VALUE is set in the fake environment, before the App reads it;
// POLICY:NAME=VALUE sets a machine policy instead, a number when it is digits)
#include <cstdio>
#include <string>

#include "app/log.h"
#include "config/config.h"
#include "context/config_io.h"
#include "context/policy_io.h"
#include "platform/fake/fake_platform.h"
#include "setup/setup_server.h"

namespace {

// The panel as far as the page sees it: another program holds Ctrl+Alt+T.
class PagePanel : public pemra::NoPanel {
 public:
  explicit PagePanel(pemra::App& app) : app_(app) {}
  bool hotkeyChanged() override {
    std::lock_guard lk(app_.stateMu);
    return app_.cfg.Hotkey != "Ctrl+Alt+T";
  }

 private:
  pemra::App& app_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: setup_page_server APPDATA_DIR PORTAL_BASE [NAME=VALUE...]\n");
    return 2;
  }
  pemra::fake::FakePlatform fake;
  fake.system->setEnv("APPDATA", argv[1]);
  for (int i = 3; i < argc; ++i) {
    std::string pair = argv[i];
    bool policy = pair.starts_with("POLICY:");
    if (policy) pair = pair.substr(7);
    auto eq = pair.find('=');
    if (eq == std::string::npos || eq == 0) return 2;
    std::string name = pair.substr(0, eq), value = pair.substr(eq + 1);
    if (!policy) {
      fake.system->setEnv(name, value);
      continue;
    }
    if (fake.policy->scopes.empty()) fake.policy->scopes.push_back({"HKLM", {}, {}});
    bool digits = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
    fake.policy->scopes[0].values.push_back(
        {name, digits ? pemra::platform::PolicyValue{std::int64_t{std::stoll(value)}}
                      : pemra::platform::PolicyValue{value}});
  }
  // Real time, so that the delayed quit of "/quit" comes.
  auto native = pemra::platform::makeNativePlatform();
  fake.platform.clock = std::move(native->clock);
  fake.platform.peerCheck = std::move(native->peerCheck);
  pemra::App app(fake.platform);
  app.links.portalBase = argv[2];
  app.panel = std::make_unique<PagePanel>(app);
  app.setup.portFirst = app.setup.portLast = 0;
  pemra::initLog(pemra::configDir(*fake.system), *fake.platform.clock);
  pemra::loadConfig(app);
  pemra::refreshPolicy(app, true);
  int port = pemra::startSetupServer(app);
  if (port == 0) return 1;
  std::printf("port %d\n", port);
  std::fflush(stdout);
  fake.tray->run([] {}, [] {});
  app.tasks.joinAll();
  std::printf("quit\n");
  std::fflush(stdout);
  return 0;
}
