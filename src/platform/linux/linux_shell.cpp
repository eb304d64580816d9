// Links and folders. Implements: Shell::linkHandler, folderOpener (xdg-open),
// runsInstallers (no: an update opens its download page).
#include "platform/linux/linux_parts.h"

namespace pemra::linux_backend {
namespace {

class XdgShell : public platform::Shell {
 public:
  platform::ProcessSpec linkHandler(const std::string& url) const override {
    return {"xdg-open", {url}};
  }
  platform::ProcessSpec folderOpener(const std::string& folder) const override {
    return {"xdg-open", {folder}};
  }
  bool runsInstallers() const override { return false; }
};

}  // namespace

std::unique_ptr<platform::Shell> makeShell() { return std::make_unique<XdgShell>(); }

}  // namespace pemra::linux_backend
