// What the diagnostics page shows, gathered from the running program, and
// its two routes ("/diagnostics" and "/diagnostics.json"). Gathering takes
// stateMu only for copies; reading the start-at-login state and the log
// happen outside it (the first may start a system tool and wait for it).
#pragma once

#include <string>
#include <vector>

#include "context/app.h"
#include "net/http_types.h"
#include "setup/diagnostics_page.h"

namespace pemra {

DiagnosticsRecord collectDiagnostics(App& app);

// The last n lines of the file at path, oldest first; none when it cannot be read.
std::vector<std::string> lastLinesOf(const std::string& path, std::size_t n);

// A proxy variable's value as the portal client reads it (a bare host:port
// is an http proxy), without its user information.
std::string shownProxy(const std::string& value);

// GET (or HEAD) only; json picks the twin.
HttpReply diagnosticsRoute(App& app, const HttpRequest& req, bool json);

}  // namespace pemra
