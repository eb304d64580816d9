#include "support/other_user.h"

#ifndef _WIN32
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pemra::test {
namespace {

// Plain system calls: the C library's wrappers would try to change every
// thread of the parent, of which the child has only one.
bool becomeOtherUser() {
  return ::syscall(SYS_setgroups, 0, nullptr) == 0 && ::syscall(SYS_setgid, kOtherUid) == 0 &&
         ::syscall(SYS_setuid, kOtherUid) == 0;
}

}  // namespace

int forkAsOtherUser(const std::function<int()>& fn) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (!becomeOtherUser()) ::_exit(125);
  ::_exit(fn() & 0xff);
}

int waitForChild(int pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string whyNoOtherUser() {
  if (::geteuid() != 0) return "switching to uid 65534 needs root";
  int pid = forkAsOtherUser([] { return ::geteuid() == kOtherUid ? 0 : 1; });
  if (pid < 0) return "fork failed";
  if (waitForChild(pid) != 0) return "this system does not let root switch to uid 65534";
  return {};
}

}  // namespace pemra::test
#endif
