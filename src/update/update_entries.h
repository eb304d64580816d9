// The tray's two update entries as the update check changes them. Both calls
// take menuMu (never with stateMu held) and do nothing before the menu exists.
#pragma once

#include <string>

#include "app/app.h"

namespace pemra {

// "⬆ 立即更新到 <latest>" with the notes as its tooltip, shown and enabled,
// and the skip entry shown.
void offerUpdateEntries(App& app, const std::string& latest, const std::string& notes);
void hideUpdateEntries(App& app);

}  // namespace pemra
