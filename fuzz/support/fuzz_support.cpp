#include "support/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/log.h"
#include "config/config_store.h"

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

std::string makeTempDir() {
  std::string base = std::filesystem::temp_directory_path().string() + "/pemra-fuzz-XXXXXX";
  if (!mkdtemp(base.data())) fail("a temporary folder can be made", base);
  return base;
}

FuzzEnv::FuzzEnv() : dir(makeTempDir()) {
  system.setEnv("APPDATA", dir);
  configPath = configFilePath(system);
  std::filesystem::create_directories(configDir(system));
  initLog(configDir(system), clock);
}

FuzzEnv::~FuzzEnv() {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

FuzzEnv& FuzzEnv::get() {
  static FuzzEnv* env = new FuzzEnv();  // never destroyed: libFuzzer ends the process its own way
  return *env;
}

}  // namespace pemra::fuzz
