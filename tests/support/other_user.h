// A second user of this machine, for the cases that need one: a child process
// that switches to uid and gid 65534 ("nobody"). Only root may switch, so the
// cases skip with the reason elsewhere. Linux only.
#pragma once

#include <functional>
#include <string>

namespace pemra::test {

inline constexpr unsigned kOtherUid = 65534;

// Empty when a child can become the other user here, else why not.
std::string whyNoOtherUser();

// Forks a child that becomes the other user and exits with fn's result
// (0 to 255). The test process has threads, so fn may make only
// async-signal-safe calls (plain system calls, exec): prepare everything
// before. Returns the child's pid, or -1.
int forkAsOtherUser(const std::function<int()>& fn);

// Waits for the child and returns its exit code; -1 when it did not exit normally.
int waitForChild(int pid);

}  // namespace pemra::test
