// Runs a test body in a child process with a user and mount namespace of its
// own, where it may mount a small tmpfs over a folder, make it read-only and
// fill it, even when the tests run as root (which permission bits do not stop).
// The child's failures are printed there and returned as its exit status.
#pragma once

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

namespace pemra::test {

inline constexpr int kNoNamespace = 77;

inline bool writeProc(const std::string& path, const std::string& text) {
  std::ofstream f(path);
  f << text;
  f.close();
  return static_cast<bool>(f);
}

// The child's own root: the id it had outside, mapped to 0 inside.
inline std::string enterNamespaces() {
  uid_t uid = ::getuid();
  gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
    return std::string("unshare: ") + std::strerror(errno);
  if (!writeProc("/proc/self/setgroups", "deny") ||
      !writeProc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !writeProc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
    return "the id maps cannot be written";
  // Nothing mounted here reaches the rest of the machine.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("private mounts: ") + std::strerror(errno);
  return {};
}

struct Isolated {
  std::string unavailable;  // why no namespace could be had; empty when the body ran
  int status = 0;           // the child's raw wait status
  bool passed() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

// Runs body in the isolated child and waits for it. The body reports through
// gtest's assertions, which the child prints as they fail.
inline Isolated runIsolated(const std::function<void()>& body) {
  Isolated result;
  int why[2];
  if (::pipe(why) != 0) return {"pipe failed", 0};
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(why[0]);
    std::string err = enterNamespaces();
    if (!err.empty()) {
      (void)!::write(why[1], err.data(), err.size());
      ::_exit(kNoNamespace);
    }
    ::close(why[1]);
    body();
    std::fflush(nullptr);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  ::close(why[1]);
  std::string reason;
  char buf[256];
  for (ssize_t n; (n = ::read(why[0], buf, sizeof buf)) > 0;)
    reason.append(buf, static_cast<std::size_t>(n));
  ::close(why[0]);
  while (::waitpid(pid, &result.status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(result.status) && WEXITSTATUS(result.status) == kNoNamespace)
    result.unavailable = reason.empty() ? "unknown reason" : reason;
  return result;
}

inline bool mountTmpfs(const std::string& folder, int kib) {
  std::string opts = "size=" + std::to_string(kib) + "k,mode=0755";
  return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, opts.c_str()) == 0;
}

inline bool remount(const std::string& folder, bool readOnly) {
  return ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | (readOnly ? MS_RDONLY : 0),
                 nullptr) == 0;
}

// Writes filler until the file system refuses more; true when it is full.
inline bool fillUp(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::setvbuf(f, nullptr, _IONBF, 0);
  static const char block[4096] = {};
  while (std::fwrite(block, 1, sizeof block, f) == sizeof block) {
  }
  // The last page may take a few more bytes.
  while (std::fwrite(block, 1, 1, f) == 1) {
  }
  bool full = errno == ENOSPC;
  std::fclose(f);
  return full;
}

}  // namespace pemra::test
