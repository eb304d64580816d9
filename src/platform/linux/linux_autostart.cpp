// Start at login on a Linux desktop: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/RavoApprovalTray.desktop (~/.config by default),
// stands in for the Windows Run value. Its presence is the state.
// Implements: AutostartStore::enabled, set.
#include <filesystem>
#include <fstream>

#include "platform/autostart_store.h"
#include "platform/linux/linux_parts.h"

namespace pemra::linux_backend {
namespace {

// One Exec argument: quoted with the reserved characters escaped, then the
// value's own backslash escaping on top, and '%' doubled (field codes).
std::string execArg(const std::string& path) {
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  for (char c : quoted) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '%')
      out += "%%";
    else
      out += c;
  }
  return out;
}

class XdgAutostart : public platform::AutostartStore {
 public:
  explicit XdgAutostart(const platform::System& sys) : sys_(sys) {}

  bool enabled() override {
    std::error_code ec;
    return std::filesystem::is_regular_file(entryPath(), ec);
  }

  void set(bool on, const std::string& programPath) override {
    std::filesystem::path p = entryPath();
    std::error_code ec;
    if (!on) {
      std::filesystem::remove(p, ec);
      return;
    }
    std::filesystem::create_directories(p.parent_path(), ec);
    std::filesystem::path tmp = p;
    tmp += ".tmp";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out << "[Desktop Entry]\nType=Application\nName=Pemra\nExec=" << execArg(programPath)
          << "\nTerminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n";
      if (!out) return;
    }
    std::filesystem::rename(tmp, p, ec);
  }

 private:
  std::filesystem::path entryPath() const {
    std::string base = sys_.env("XDG_CONFIG_HOME");
    if (base.empty()) base = sys_.env("HOME") + "/.config";
    return std::filesystem::path(base) / "autostart" / "RavoApprovalTray.desktop";
  }

  const platform::System& sys_;
};

}  // namespace

std::unique_ptr<platform::AutostartStore> makeAutostart(const platform::System& sys) {
  return std::make_unique<XdgAutostart>(sys);
}

}  // namespace pemra::linux_backend
