// config.json through the store as the program uses it at start: loading
// (the token unsealed, or a plain one sealed and saved), saving, and loading
// again gives the same settings and the same token, and the saved file never
// holds the plain token.
#include <filesystem>
#include <fstream>

#include "config/config_store.h"
#include "support/fuzz_support.h"
#include "util/paths.h"

using namespace pemra;

namespace {

void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(fsPath(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::string& path) {
  std::ifstream in(fsPath(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& f = fuzz::FuzzEnv::get();
  writeFile(f.configPath, fuzz::bytesOf(data, size));
  Config first = loadConfig(f.system, f.sealer, f.configPath).cfg;
  auto written = writeConfig(f.system, f.configPath, first);
  fuzz::check(written.has_value(), "the settings can be saved", written ? "" : written.error());
  std::string saved = readFile(f.configPath);
  fuzz::check(decodeConfig(saved).Token.empty(), "the saved file holds no plain token", saved);
  fuzz::check(loadConfig(f.system, f.sealer, f.configPath).cfg == first,
              "load, save, load gives the same settings and token", saved);
  return 0;
}
