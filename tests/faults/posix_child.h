// A program started as a real child process: the test writes lines to its
// standard input, reads its standard output line by line, and may kill it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace pemra::test {

class PosixChild {
 public:
  PosixChild(const std::string& program, const std::vector<std::string>& args) {
    int fds[2], in[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], 1);
      ::dup2(in[0], 0);
      ::execv(program.c_str(), raw.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    ::close(in[0]);
    out_ = fds[0];
    in_ = in[1];
  }
  ~PosixChild() {
    if (in_ >= 0) ::close(in_);
    kill();
    wait();
    if (out_ >= 0) ::close(out_);
  }
  PosixChild(const PosixChild&) = delete;
  PosixChild& operator=(const PosixChild&) = delete;

  bool started() const { return pid_ > 0 && out_ >= 0; }

  bool writeLine(const std::string& line) {
    std::string text = line + "\n";
    return ::write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

  // The next whole line of its output, or false at the end of it.
  bool readLine(std::string& line) {
    for (;;) {
      if (auto nl = pending_.find('\n'); nl != std::string::npos) {
        line = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        return true;
      }
      char buf[256];
      ssize_t n = ::read(out_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      pending_.append(buf, static_cast<std::size_t>(n));
    }
  }

  void kill() {
    if (pid_ > 0 && !reaped_) ::kill(pid_, SIGKILL);
  }

  // The raw wait status, once it has ended.
  int wait() {
    if (pid_ > 0 && !reaped_) {
      while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
      }
      reaped_ = true;
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int in_ = -1;
  int status_ = 0;
  bool reaped_ = false;
  std::string pending_;
};

}  // namespace pemra::test
