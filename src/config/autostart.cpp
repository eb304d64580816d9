#include "config/autostart.h"

#include <optional>

namespace pemra {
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
    auto proc = processes_.start(hiddenCmd("reg", std::move(args)));
    if (!proc) return std::nullopt;
    return (*proc)->wait();
  }

  platform::Processes& processes_;
};

}  // namespace

platform::ProcessSpec hiddenCmd(std::string program, std::vector<std::string> args) {
  platform::ProcessSpec spec;
  spec.program = std::move(program);
  spec.args = std::move(args);
  spec.hidden = true;
  return spec;
}

std::unique_ptr<platform::AutostartStore> makeRunKeyAutostart(platform::Processes& processes) {
  return std::make_unique<RunKeyAutostart>(processes);
}

bool autostartEnabled(platform::AutostartStore& store) { return store.enabled(); }

void setAutostart(platform::AutostartStore& store, const platform::System& sys, bool on) {
  std::string path = on ? sys.selfPath() : std::string();
  store.set(on, path);
}

}  // namespace pemra
