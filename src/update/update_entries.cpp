#include "update/update_entries.h"

#include "util/format.h"
#include "util/utf.h"

namespace pemra {

void offerUpdateEntries(App& app, const std::string& latest, const std::string& notes) {
  platform::Tray& tray = *app.os.tray;
  std::lock_guard lk(app.menu.menuMu);
  if (app.menu.updateItem) {
    // The version and the notes are the portal's texts.
    tray.setTitle(*app.menu.updateItem, format("⬆ 立即更新到 %s", displayLine(latest)));
    tray.setEntryTooltip(*app.menu.updateItem, displayLines(notes));
    tray.show(*app.menu.updateItem);
    tray.enable(*app.menu.updateItem);
  }
  if (app.menu.skipItem) tray.show(*app.menu.skipItem);
}

void hideUpdateEntries(App& app) {
  platform::Tray& tray = *app.os.tray;
  std::lock_guard lk(app.menu.menuMu);
  if (app.menu.updateItem) tray.hide(*app.menu.updateItem);
  if (app.menu.skipItem) tray.hide(*app.menu.skipItem);
}

}  // namespace pemra
