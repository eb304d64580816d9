// The portal simulator of one benchmark run, started in a folder of the run
// through the tests' own fixture script and stopped when it goes. Needs
// PEMRA_SOURCE_DIR, which bench/CMakeLists.txt defines for the programs that
// talk to it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace pemra::bench {

// The whole file, or nothing when it cannot be read.
inline std::string readAll(const std::filesystem::path& p) {
  std::string out;
  if (std::FILE* f = std::fopen(p.c_str(), "rb")) {
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

class PortalSimulator {
 public:
  // onFail ends the run (it does not return) when the simulator cannot start.
  PortalSimulator(std::filesystem::path dir, void (*onFail)(const std::string&))
      : dir_(std::move(dir)) {
    if (run("start") != 0) onFail("the portal simulator did not start");
  }
  ~PortalSimulator() { run("stop"); }
  PortalSimulator(const PortalSimulator&) = delete;
  PortalSimulator& operator=(const PortalSimulator&) = delete;

  int port() const { return std::atoi(readAll(dir_ / "port").c_str()); }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  int run(const char* cmd) {
    std::string line = std::string("'") + PEMRA_SOURCE_DIR +
                       "/tests/support/portal_sim_fixture.sh' " + cmd + " '" + dir_.string() +
                       "' >/dev/null 2>&1";
    return std::system(line.c_str());
  }
  std::filesystem::path dir_;
};

}  // namespace pemra::bench
