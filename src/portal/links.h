// The one check that every link passes before it reaches the browser.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "app/tasks.h"
#include "platform/process.h"
#include "platform/shell.h"

namespace pemra {

// The portal's base address and the two trusted domains: build-time settings
// that the app holds once and a test points at the portal simulator.
struct LinkRules {
  std::string portalBase;
  std::array<std::string, 2> trustedDomains;
};

// The rules this release was built with.
LinkRules builtInLinkRules();

struct ResolvedURL {
  std::string text;  // trimmed, with the portal base in front of a path
  bool ok = false;
};

// host: a name or address without port and brackets. Trusted are the local
// machine, the two trusted domains and the hosts below them, and private or
// loopback IP addresses.
bool trustedHost(const LinkRules& rules, std::string_view host);
ResolvedURL resolveURL(const LinkRules& rules, std::string_view link);
// Checks, logs and hands the link to the desktop's handler; returns once the
// handler has started. A task of tasks waits for the handler to end.
void openURL(const LinkRules& rules, platform::Shell& shell, platform::Processes& processes,
             Tasks& tasks, std::string_view link);

}  // namespace pemra
