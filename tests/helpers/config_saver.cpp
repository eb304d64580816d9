// Test helper (POSIX): starts processes that save FOLDER/config.json through
// writeConfig again and again, with the states of saved_states.h, until they
// are killed. Each is forked from this one, so a test can kill thousands of
// them without paying a program start each time.
//
// Commands, one per line on standard input:
//   N      fork a saver that starts with counter N; it writes "pid P", then
//          the counter of each finished save, one line each
//   reap   wait for that saver to end and write "ended STATUS" (the raw wait
//          status), after everything the saver wrote
// The test kills saver P itself; it is reaped only on "reap", so its process
// id cannot be reused before then. Usage: config_saver FOLDER
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "config/config_store.h"
#include "platform/file.h"
#include "platform/linux/linux_parts.h"
#include "saved_states.h"
#include "util/paths.h"

namespace {

[[noreturn]] void saveForever(const std::string& folder, std::int64_t first) {
  std::printf("pid %d\n", static_cast<int>(::getpid()));
  std::fflush(stdout);
  // Only the piece a save uses: the real file system calls.
  auto sys = pemra::linux_backend::makeSystem();
  const std::string path = pemra::platform::joinPath(folder, "config.json");
  for (std::int64_t n = first;; ++n) {
    if (auto saved = pemra::writeConfig(*sys, path, pemra::test::savedState(n)); !saved)
      std::fprintf(stderr, "保存配置失败: %s\n", saved.error().c_str());
    std::printf("%lld\n", static_cast<long long>(n));
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  pid_t saver = -1;
  for (std::string line; std::getline(std::cin, line);) {
    if (line == "reap") {
      int status = 0;
      while (saver > 0 && ::waitpid(saver, &status, 0) < 0 && errno == EINTR) {
      }
      saver = -1;
      std::printf("ended %d\n", status);
      std::fflush(stdout);
      continue;
    }
    std::fflush(stdout);
    saver = ::fork();
    if (saver == 0) saveForever(argv[1], std::atoll(line.c_str()));
  }
  return 0;
}
