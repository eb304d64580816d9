// The tray menu: built once by onReady, rewritten through its MenuPort after
// every check.
#pragma once

#include <memory>

#include "context/app.h"
#include "context/views.h"

namespace pemra {

// Limits of the menu texts, in code points.
inline constexpr std::size_t kItemTitleCut = 34;
inline constexpr std::size_t kIgnoreTitleCut = 22;
inline constexpr std::size_t kNoticeTitleCut = 34;

// The tray's ready callback: icon, tooltip, the whole menu with its actions,
// then the panel, the badge and the schedule. A crash inside is logged and
// leaves the tray running with what was built.
void onReady(App& app);

// The icon, the first tooltip and the whole menu with its actions: onReady
// without the schedule. The handles appear in app.menu once all entries exist.
void buildMenu(App& app);

// The menu's port for the engine over app.menu and the tray; draws nothing
// before buildMenu has made the entries.
std::unique_ptr<MenuPort> makeTrayMenu(App& app);

// Rewrites the item, ignore and notice entries, both headers and the tooltip
// from the engine's state now. Safe from any task; the caller holds no lock.
void renderMenu(App& app);

}  // namespace pemra
