// config.json under kill -9: savers that write changing states through the
// real config writer are killed thousands of times at varying moments. After
// every kill the file is one of the saved states, whole, and at most one
// temporary file of bounded size is left.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>

#include "config/config.h"
#include "faults/posix_child.h"
#include "helpers/saved_states.h"
#include "platform/file.h"
#include "support/temp_dir.h"
#include "util/paths.h"
#include "util/scope_exit.h"

namespace pemra::test {
namespace {

namespace fs = std::filesystem;

constexpr int kKills = 2000;

// Busy work between a report and the kill, so that the kill lands at a
// different point of the save under way each time.
void spin(std::uint32_t rounds) {
  volatile std::uint32_t sink = 0;
  for (std::uint32_t i = 0; i < rounds; ++i) sink = sink + i;
}

// A kill leaves what the saver wrote to the kernel, so the disk itself plays no
// part; a memory file system, where there is one, keeps the loop's time off
// the machine's shared disk.
std::string memoryFolder() {
  std::error_code ec;
  if (!fs::is_directory("/dev/shm", ec)) return {};
  fs::path p = fs::path("/dev/shm") / ("pemra-kill-loop-" + std::to_string(::getpid()));
  fs::remove_all(p, ec);
  return fs::create_directory(p, ec) ? pathText(p) : std::string();
}

TEST(KillLoop, ConfigIsAlwaysOneWholeSavedState) {
  TempDir diskDir;
  std::string folder = memoryFolder();
  ScopeExit cleanUp([&] {
    std::error_code ec;
    if (!folder.empty()) fs::remove_all(fsPath(folder), ec);
  });
  if (folder.empty()) folder = diskDir.path();
  const std::string config = platform::joinPath(folder, "config.json");
  PosixChild helper(PEMRA_TEST_CONFIG_SAVER, {folder});
  ASSERT_TRUE(helper.started());
  std::mt19937 rng(20261220);
  std::int64_t next = 1;               // the counter the next saver starts with
  std::optional<std::int64_t> onDisk;  // the state config.json held after the last kill
  int renamedNotReported = 0, tmpLeft = 0, beforeFirstFile = 0;
  // Each saver adds at most a few saves, so the counter stays far below this.
  const std::size_t mostBytes = savedStateMaxBytes(100 * kKills);

  for (int kill = 0; kill < kKills; ++kill) {
    int reportsToWait = static_cast<int>(rng() % 4);
    std::uint32_t rounds = rng() % 300000;
    ASSERT_TRUE(helper.writeLine(std::to_string(next)));
    std::string line;
    ASSERT_TRUE(helper.readLine(line) && line.starts_with("pid ")) << line;
    pid_t saver = std::stoi(line.substr(4));
    std::optional<std::int64_t> reported;
    for (int r = 0; r < reportsToWait; ++r) {
      ASSERT_TRUE(helper.readLine(line));
      reported = std::stoll(line);
    }
    spin(rounds);
    ASSERT_EQ(::kill(saver, SIGKILL), 0);
    ASSERT_TRUE(helper.writeLine("reap"));
    for (;;) {
      ASSERT_TRUE(helper.readLine(line));
      if (line.starts_with("ended ")) break;
      reported = std::stoll(line);
    }
    int status = std::stoi(line.substr(6));
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the saver ended by itself, status " << status;

    // What may be on disk: the last reported save, or the one after it that
    // was under way; with no report, the previous state or this saver's first.
    std::int64_t lowest = reported ? *reported : onDisk.value_or(next);
    std::int64_t highest = reported ? *reported + 1 : next;
    if (fileExists(config)) {
      std::string bytes = readFile(config);
      std::int64_t n = decodeConfig(bytes).SnoozeUntil;
      ASSERT_EQ(bytes, encodeConfig(savedState(n))) << "kill " << kill;
      ASSERT_GE(n, lowest) << "kill " << kill;
      ASSERT_LE(n, highest) << "kill " << kill;
      if (n == highest) ++renamedNotReported;
      onDisk = n;
    } else {
      // Once there, the file never goes away.
      ASSERT_FALSE(onDisk.has_value()) << "config.json vanished at kill " << kill;
      ++beforeFirstFile;
    }

    std::int64_t newest = std::max(reported.value_or(0), onDisk.value_or(0));
    for (const auto& entry : fs::directory_iterator(fsPath(folder))) {
      std::string name = pathText(entry.path().filename());
      ASSERT_TRUE(name == "config.json" || name == "config.json.tmp")
          << "unexpected file " << name << " at kill " << kill;
      if (name == "config.json.tmp") {
        ++tmpLeft;
        ASSERT_LE(fs::file_size(entry.path()), mostBytes) << "kill " << kill;
      }
    }
    next = std::max(next, newest + 1);
  }
  EXPECT_TRUE(onDisk.has_value());
  std::printf(
      "kills %d, saves started %lld; killed after the rename but before the report %d, "
      "with the temporary file left %d, before the first file %d\n",
      kKills, static_cast<long long>(next - 1), renamedNotReported, tmpLeft, beforeFirstFile);
}

}  // namespace
}  // namespace pemra::test
