// One save of a well-used record (writeConfig) into a real temporary folder
// (write, flush to disk, rename over config.json) against the same bytes
// written the plain way: open, write, fsync, close, rename. Prints
// config.save.us and config.save.ratio (the save's time over the plain write's).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "config/config.h"
#include "config/config_store.h"
#include "platform/platform.h"
#include "support/figures.h"

namespace pemra {
namespace {

namespace fs = std::filesystem;

struct Folder {
  fs::path path;
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "pemra-config-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) bench::fail("no temporary folder");
    path = pattern;
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// A record after months of use: seen items, ignored ones and read notices.
Config wellUsed() {
  Config c;
  c.Token = "memory-only-token";
  c.TokenEnc = std::string(120, 'A');
  c.Seen.emplace();
  for (int i = 0; i < 200; ++i) c.Seen->push_back("oa:SN" + std::to_string(100000 + i));
  for (int i = 0; i < 20; ++i) c.Ignored.push_back("approval:SN" + std::to_string(200000 + i));
  for (int i = 0; i < 100; ++i) c.SeenNotices.push_back(std::to_string(9000 + i));
  c.LastNotify = "2026-12-20";
  c.ShowNews = true;
  c.FloatOn = true;
  c.FloatX = 1800;
  c.FloatY = 900;
  return c;
}

struct Bench {
  Folder folder;
  std::unique_ptr<platform::Platform> os = platform::makeNativePlatform();
  std::string path = (folder.path / "config.json").string();
  Config cfg = wellUsed();
};

Bench& shared() {
  static Bench b;
  return b;
}

void SaveConfig(benchmark::State& state) {
  Bench& b = shared();
  for (auto _ : state)
    if (!writeConfig(*b.os->system, b.path, b.cfg)) bench::fail("the save failed");
}
BENCHMARK(SaveConfig)->Unit(benchmark::kMicrosecond);

void PlainWrite(benchmark::State& state) {
  Config copy = shared().cfg;
  copy.Token.clear();
  const std::string bytes = encodeConfig(copy);
  const std::string target = (shared().folder.path / "plain.json").string();
  const std::string tmp = target + ".tmp";
  for (auto _ : state) {
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        ::fsync(fd) != 0 || ::close(fd) != 0 || std::rename(tmp.c_str(), target.c_str()) != 0)
      bench::fail("the plain write failed");
  }
}
BENCHMARK(PlainWrite)->Unit(benchmark::kMicrosecond);

// The saved file must read back as the record (less its plain token).
void checkSave() {
  Bench& b = shared();
  if (auto saved = writeConfig(*b.os->system, b.path, b.cfg); !saved)
    bench::fail("the save failed: " + saved.error());
  std::ifstream in(b.path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  Config want = b.cfg;
  want.Token.clear();
  if (decodeConfig(bytes.str()) != want) bench::fail("the saved config.json does not read back");
}

}  // namespace
}  // namespace pemra

int main(int argc, char** argv) {
  pemra::checkSave();
  auto t = pemra::bench::runAll(argc, argv);
  if (!t.count("SaveConfig") || !t.count("PlainWrite") || t["PlainWrite"] <= 0)
    pemra::bench::fail("missing run SaveConfig or PlainWrite");
  using pemra::bench::Target;
  pemra::bench::printFigure("config.save.us", t["SaveConfig"] / 1e3, "us",
                            Target::none("one durable save; the disk's flush dominates"));
  pemra::bench::printFigure("config.save.ratio", t["SaveConfig"] / t["PlainWrite"], "x",
                            Target::none("the save over a plain write, fsync and rename"));
  return pemra::bench::exitStatus();
}
