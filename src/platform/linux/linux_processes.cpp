// Starting programs. Implements: Processes::start (posix_spawnp with an
// argument list, never a shell), Process::wait.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/linux_parts.h"

extern char** environ;

namespace pemra::linux_backend {
namespace {

class SpawnedProcess : public platform::Process {
 public:
  explicit SpawnedProcess(pid_t pid) : pid_(pid) {}
  int wait() override {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_;
};

class SpawnProcesses : public platform::Processes {
 public:
  std::expected<std::unique_ptr<platform::Process>, std::string> start(
      const platform::ProcessSpec& spec) override {
    std::vector<std::string> argv{spec.program};
    argv.insert(argv.end(), spec.args.begin(), spec.args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!spec.workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, spec.workDir.c_str());
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, spec.program.c_str(), &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return std::unexpected("exec: \"" + spec.program + "\": " + std::strerror(rc));
    return std::make_unique<SpawnedProcess>(pid);
  }
};

}  // namespace

std::unique_ptr<platform::Processes> makeProcesses() { return std::make_unique<SpawnProcesses>(); }

}  // namespace pemra::linux_backend
