// Starting other programs with an argument list (never through a shell).
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace pemra::platform {

struct ProcessSpec {
  std::string program;  // a full path, or a name looked up on the search path
  std::vector<std::string> args;
  std::string workDir;  // empty: the caller's
  bool hidden = false;  // start without showing a window
};

// A start of program with the argument list and its window hidden.
inline ProcessSpec hiddenCmd(std::string program, std::vector<std::string> args) {
  ProcessSpec spec;
  spec.program = std::move(program);
  spec.args = std::move(args);
  spec.hidden = true;
  return spec;
}

class Process {
 public:
  virtual ~Process() = default;
  // Waits until the process has ended; returns its exit code.
  virtual int wait() = 0;
};

class Processes {
 public:
  virtual ~Processes() = default;
  virtual std::expected<std::unique_ptr<Process>, std::string> start(const ProcessSpec& spec) = 0;
};

}  // namespace pemra::platform
