#include "support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/file.h"
#include "util/paths.h"

namespace pemra::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  std::random_device rd;
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  fs::path p = fs::temp_directory_path() /
               ("pemra-test-" + std::to_string(rd()) + "-" + std::to_string(stamp % 1000000) + "-" +
                std::to_string(counter++));
  fs::create_directories(p);
  path_ = pathText(p);
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(fsPath(path_), ec);
}

std::string TempDir::file(const std::string& name) const { return platform::joinPath(path_, name); }

std::string readFile(const std::string& path) {
  std::ifstream in(fsPath(path), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fsPath(path).parent_path());
  std::ofstream out(fsPath(path), std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool fileExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fsPath(path), ec);
}

}  // namespace pemra::test
