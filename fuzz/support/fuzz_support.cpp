#include "support/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/log.h"
#include "config/config.h"
#include "util/paths.h"

namespace pemra::fuzz {

void fail(std::string_view property, std::string_view detail) {
  std::fprintf(stderr, "\nPROPERTY FAILED: %.*s\n", static_cast<int>(property.size()),
               property.data());
  if (!detail.empty())
    std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size()), detail.data());
  std::abort();
}

void OneReplyHttps::reply(int status, std::string body) {
  std::lock_guard lk(mu_);
  connect_ = true;
  status_ = status;
  body_ = std::move(body);
}

void OneReplyHttps::refuse() {
  std::lock_guard lk(mu_);
  connect_ = false;
}

std::expected<void, platform::HttpsError> OneReplyHttps::exchange(
    const platform::HttpsRequest&, const platform::HttpsHandlers& handlers) {
  int status;
  std::string body;
  {
    std::lock_guard lk(mu_);
    if (!connect_)
      return std::unexpected(platform::HttpsError{platform::HttpsFailure::Connect, "refused"});
    status = status_;
    body = body_;
  }
  if (!handlers.onHead({status, {{"Content-Type", "application/json"}}})) return {};
  handlers.onData(body);
  return {};
}

namespace {

std::string makeDir() {
  std::string base = std::filesystem::temp_directory_path().string() + "/pemra-fuzz-XXXXXX";
  if (!mkdtemp(base.data())) fail("a temporary folder can be made", base);
  return base;
}

OneReplyHttps* installHttps(fake::FakePlatform& fake) {
  auto h = std::make_unique<OneReplyHttps>();
  OneReplyHttps* raw = h.get();
  fake.platform.https = std::move(h);
  return raw;
}

}  // namespace

FuzzApp::FuzzApp() : dir(makeDir()), https(installHttps(fake)), app(fake.platform) {
  fake.system->setEnv("APPDATA", dir);
  app.configPath = joinPath(configDir(*fake.system), "config.json");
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
