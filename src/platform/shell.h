// What the desktop uses to open a link in the browser or a folder in the file
// manager. The core starts the returned program itself, so the link check and
// its log lines stay in one place.
#pragma once

#include <string>

#include "platform/process.h"

namespace pemra::platform {

class Shell {
 public:
  virtual ~Shell() = default;
  virtual ProcessSpec linkHandler(const std::string& url) const = 0;
  virtual ProcessSpec folderOpener(const std::string& folder) const = 0;
  // Whether this desktop can run the installer that updates ship as (a
  // Windows program); elsewhere an update is offered as its download page.
  virtual bool runsInstallers() const = 0;
};

}  // namespace pemra::platform
