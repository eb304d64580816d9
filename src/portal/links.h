// The one check that every link passes before it reaches the browser.
#pragma once

#include <string>
#include <string_view>

#include "app/app.h"

namespace pemra {

struct ResolvedURL {
  std::string text;  // trimmed, with the portal base in front of a path
  bool ok = false;
};

bool trustedHost(std::string_view host);
ResolvedURL resolveURL(const App& app, std::string_view link);
// Checks, logs and hands the link to the desktop; returns once the handler has started.
void openURL(App& app, std::string_view link);

}  // namespace pemra
