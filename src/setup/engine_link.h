// What the settings routes start in the reminder engine after a change.
#pragma once

#include "app/app.h"

namespace pemra {

// A new token was saved: one manual check on the task "refresh-manual".
void startManualCheck(App& app);
// News were switched on: the next fetch is due at once, on the task "news-on".
void newsSwitchedOn(App& app);
// News were switched off: the fetched news and the news card are emptied.
void newsSwitchedOff(App& app);

}  // namespace pemra
