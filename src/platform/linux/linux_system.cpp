// The process and its files. Implements: System::env, userConfigRoot,
// userCacheRoot, selfPath, commandLine, writeFileDurably, replaceFile,
// stackTrace, exitNow.
#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/linux/linux_parts.h"

namespace pemra::linux_backend {
namespace {

std::string errnoText(const std::string& op, const std::string& path) {
  return op + " " + path + ": " + std::strerror(errno);
}

class LinuxSystem : public platform::System {
  std::string xdgFolder(std::string_view windowsName, std::string_view xdgName,
                        std::string_view underHome) const {
    if (std::string v = env(windowsName); !v.empty()) return v;
    // The XDG rule: only an absolute path counts.
    if (std::string v = env(xdgName); v.starts_with('/')) return v;
    std::string home = env("HOME");
    return home.empty() ? std::string() : home + "/" + std::string(underHome);
  }

 public:
  std::string env(std::string_view name) const override {
    const char* v = std::getenv(std::string(name).c_str());
    return v ? v : "";
  }

  // APPDATA and LOCALAPPDATA first, so that a copy run beside the Windows
  // build (or a test) can point both builds at one folder.
  std::string userConfigRoot() const override {
    return xdgFolder("APPDATA", "XDG_CONFIG_HOME", ".config");
  }
  std::string userCacheRoot() const override {
    return xdgFolder("LOCALAPPDATA", "XDG_CACHE_HOME", ".cache");
  }

  std::string userIdentity() const override { return std::to_string(::geteuid()); }

  std::string selfPath() const override {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  }

  std::vector<std::string> commandLine() const override {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    std::string arg;
    while (std::getline(in, arg, '\0')) args.push_back(arg);
    return args;
  }

  std::expected<void, std::string> writeFileDurably(const std::string& path,
                                                    std::string_view bytes) override {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(errnoText("open", path));
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        std::string e = errnoText("write", path);
        ::close(fd);
        return std::unexpected(e);
      }
      done += static_cast<std::size_t>(n);
    }
    // Flushed before the rename, so a crash never leaves an empty config.json.
    if (::fsync(fd) != 0) {
      std::string e = errnoText("sync", path);
      ::close(fd);
      return std::unexpected(e);
    }
    if (::close(fd) != 0) return std::unexpected(errnoText("close", path));
    return {};
  }

  std::expected<void, std::string> replaceFile(const std::string& from,
                                               const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(errnoText("rename", from));
    // The rename itself is durable once the folder is synced.
    std::string dir = to.find('/') == std::string::npos ? "." : to.substr(0, to.rfind('/'));
    if (dir.empty()) dir = "/";
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
    return {};
  }

  std::string stackTrace() const override {
    void* frames[64];
    int n = backtrace(frames, 64);
    char** names = backtrace_symbols(frames, n);
    std::string out;
    for (int i = 1; i < n; ++i) {  // frame 0 is this function
      std::string line = names ? names[i] : "?";
      // Demangle "prog(_ZN...+0x12) [0x...]" where possible.
      auto open = line.find('('), plus = line.find('+', open);
      if (open != std::string::npos && plus != std::string::npos && plus > open + 1) {
        std::string mangled = line.substr(open + 1, plus - open - 1);
        int status = 0;
        char* dem = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
        if (status == 0 && dem) line.replace(open + 1, plus - open - 1, dem);
        std::free(dem);
      }
      out += "\t" + line + "\n";
    }
    std::free(names);
    return out;
  }

  void exitNow(int code) override {
    std::fflush(nullptr);
    ::_exit(code);
  }

  void nameThisThread(const std::string& name) const override {
    // The kernel keeps 15 bytes.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  }
};

}  // namespace

std::unique_ptr<platform::System> makeSystem() { return std::make_unique<LinuxSystem>(); }

}  // namespace pemra::linux_backend
