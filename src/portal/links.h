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

// host: a name or address without port and brackets. Trusted are the local
// machine, the app's two trusted domains and the hosts below them, and
// private or loopback IP addresses.
bool trustedHost(const App& app, std::string_view host);
ResolvedURL resolveURL(const App& app, std::string_view link);
// Checks, logs and hands the link to the desktop; returns once the handler has started.
void openURL(App& app, std::string_view link);

}  // namespace pemra
