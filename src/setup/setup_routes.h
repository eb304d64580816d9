// The routes of the settings server: "/", "/__alive", "/quit", "/settings",
// "/save" and the diagnostics ("/diagnostics", "/diagnostics.json"), all
// behind hostGuard. Each handler gets one request and gives
// one reply; effects on cfg and the engine go through stateMu.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "context/app.h"
#include "net/http_server.h"
#include "setup/guards.h"

namespace pemra {

inline constexpr std::chrono::milliseconds kQuitDelay{300};

// The table of the routes, wrapped in hostGuard.
HttpHandler setupRoutes(App& app);

// What the server is given: the table, the requests that block, and the
// headers of every reply (replyHeaders over the app's SHA-256).
HttpRoutes setupServerRoutes(App& app);

// Requests that call the portal or write the configuration; the server gives
// them a thread of their own.
bool blockingRequest(const HttpRequest& req);

// One write of "/settings": every key may be absent (or null).
struct SettingsRequest {
  std::optional<std::string> popupOn;
  std::optional<std::int64_t> autoHideSec;
  std::optional<std::int64_t> intervalSec;
  std::optional<bool> showNews;
  // Quiet hours as "HH:MM" each, "" for none; taken only as a pair.
  std::optional<std::string> quietFrom;
  std::optional<std::string> quietTo;
  std::optional<bool> quietWeekends;
  std::optional<std::string> hotkey;  // as the user typed it
};

// Fails for a body that is not one JSON object (an empty one included) or a
// value of the wrong type; keys it does not know are ignored.
std::expected<SettingsRequest, std::string> decodeSettingsRequest(std::string_view body);

// The GET reply: its keys in alphabetical order, compact, one line feed.
std::string settingsReply(App& app);

HttpReply settingsRoute(App& app, const HttpRequest& req);
HttpReply saveRoute(App& app, const HttpRequest& req);
HttpReply quitRoute(App& app, const HttpRequest& req);

}  // namespace pemra
