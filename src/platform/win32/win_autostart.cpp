#include "platform/win32/win_autostart.h"

#include <optional>
#include <string>
#include <vector>

namespace pemra::win32 {
namespace {

class RunKeyAutostart : public platform::AutostartStore {
 public:
  explicit RunKeyAutostart(platform::Processes& p) : processes_(p) {}

  bool enabled() override {
    auto code = runReg({"query", kRunKey, "/v", kRunValue});
    return code && *code == 0;
  }

  void set(bool on, const std::string& programPath) override {
    if (on) {
      // The quotes are part of the value's data; the process start quotes the
      // whole argument again so that they survive the command line.
      runReg(
          {"add", kRunKey, "/v", kRunValue, "/t", "REG_SZ", "/d", "\"" + programPath + "\"", "/f"});
    } else {
      runReg({"delete", kRunKey, "/v", kRunValue, "/f"});
    }
  }

 private:
  std::optional<int> runReg(std::vector<std::string> args) {
    auto proc = processes_.start(platform::hiddenCmd("reg", std::move(args)));
    if (!proc) return std::nullopt;
    return (*proc)->wait();
  }

  platform::Processes& processes_;
};

}  // namespace

std::unique_ptr<platform::AutostartStore> makeRunKeyAutostart(platform::Processes& processes) {
  return std::make_unique<RunKeyAutostart>(processes);
}

}  // namespace pemra::win32
