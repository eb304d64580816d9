// Links and folders. Implements: Shell::linkHandler (rundll32
// url.dll,FileProtocolHandler), folderOpener (explorer), runsInstallers (yes).
#include "platform/win32/win_parts.h"

namespace pemra::win32 {
namespace {

class WinShell : public platform::Shell {
 public:
  platform::ProcessSpec linkHandler(const std::string& url) const override {
    return {"rundll32", {"url.dll,FileProtocolHandler", url}};
  }
  platform::ProcessSpec folderOpener(const std::string& folder) const override {
    return {"explorer", {folder}};
  }
  bool runsInstallers() const override { return true; }
};

}  // namespace

std::unique_ptr<platform::Shell> makeShell() { return std::make_unique<WinShell>(); }

}  // namespace pemra::win32
