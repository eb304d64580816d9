// An App over this system's real back end, so saves go through the real
// durable write and replace: config.json in one folder, app.log in another
// (so the log still takes entries while the config folder is faulty).
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "app/log.h"
#include "config/config_store.h"
#include "context/app.h"
#include "context/config_io.h"
#include "platform/file.h"
#include "platform/platform.h"
#include "support/temp_dir.h"
#include "util/paths.h"

namespace pemra::test {

class NativeApp {
 public:
  NativeApp(const std::string& configFolder, const std::string& logFolder) : logFolder_(logFolder) {
    resetLogForTests();
    initLog(logFolder, *os->clock);
    app.configPath = platform::joinPath(configFolder, "config.json");
  }
  ~NativeApp() { resetLogForTests(); }
  NativeApp(const NativeApp&) = delete;
  NativeApp& operator=(const NativeApp&) = delete;

  // Changes cfg and saves it, as every caller does: under stateMu.
  void save(const Config& c) {
    std::lock_guard lk(app.stateMu);
    app.cfg = c;
    saveConfig(app);
  }
  void saveAgain() {
    std::lock_guard lk(app.stateMu);
    saveConfig(app);
  }
  std::string file() const { return readFile(app.configPath); }
  std::string tmp() const { return app.configPath + ".tmp"; }
  std::string log() const { return readFile(platform::joinPath(logFolder_, "app.log")); }

  std::unique_ptr<platform::Platform> os = platform::makeNativePlatform();
  App app{*os};

 private:
  std::string logFolder_;
};

// The first whole line of text that holds part (without its line feed), or
// empty; printed by the fault cases so a run shows what each fault logs.
inline std::string lineWith(const std::string& text, const std::string& part) {
  auto at = text.find(part);
  if (at == std::string::npos) return {};
  auto begin = text.rfind('\n', at);
  begin = begin == std::string::npos ? 0 : begin + 1;
  return text.substr(begin, text.find('\n', at) - begin);
}

// The file's bytes for c as saveConfig writes them (never the plain token).
inline std::string savedBytes(Config c) {
  c.Token.clear();
  return encodeConfig(c);
}

}  // namespace pemra::test
