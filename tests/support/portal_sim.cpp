#include "support/portal_sim.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>

#include "platform/file.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "util/paths.h"

namespace pemra::test {

namespace fs = std::filesystem;

std::string SimNamespace::dir() { return testPath("PEMRA_SIM_DIR"); }

SimNamespace::SimNamespace(const std::string& hint) {
  static std::atomic<int> counter{0};
  std::random_device rd;
  std::string clean;
  for (char c : hint)
    if (std::isalnum(static_cast<unsigned char>(c))) clean += c;
  name_ = "t-" + clean.substr(0, 24) + "-" + std::to_string(rd() % 1000000) + "-" +
          std::to_string(counter++);
}

int SimNamespace::port() const {
  return std::atoi(readFile(platform::joinPath(dir(), "port")).c_str());
}

int SimNamespace::secondPort() const {
  return std::atoi(readFile(platform::joinPath(dir(), "second_port")).c_str());
}

int SimNamespace::httpPort() const {
  return std::atoi(readFile(platform::joinPath(dir(), "http_port")).c_str());
}

std::string SimNamespace::base() const { return baseAt("https", port()); }

std::string SimNamespace::baseAt(const std::string& scheme, int port) const {
  return scheme + "://localhost:" + std::to_string(port) + "/" + name_;
}

void SimNamespace::script(const nlohmann::json& s) const {
  std::string folder = platform::joinPath(platform::joinPath(dir(), "ns"), name_);
  fs::create_directories(fsPath(folder));
  std::string tmp = platform::joinPath(folder, "script.json.tmp");
  writeFile(tmp, s.dump());
  fs::rename(fsPath(tmp), fsPath(platform::joinPath(folder, "script.json")));
}

std::vector<nlohmann::json> SimNamespace::requests() const {
  std::string text = readFile(platform::joinPath(
      platform::joinPath(platform::joinPath(dir(), "ns"), name_), "requests.jsonl"));
  std::vector<nlohmann::json> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) out.push_back(nlohmann::json::parse(line, nullptr, false));
  return out;
}

}  // namespace pemra::test
