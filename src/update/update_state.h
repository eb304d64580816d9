// The update pipeline's memory of one run: what the last check offered, which
// verified installer is at hand, and whether the update entry's question is
// open. Every field is guarded by App::stateMu except downloadMu, which only
// serialises downloads. Nothing here survives a restart.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "update/manifest.h"
#include "update/trust.h"

namespace pemra {

struct UpdateState {
  // The release's signing settings; fixed before the first check (tests set
  // their own), so read without the lock.
  UpdateTrust trust = builtInUpdateTrust();
  std::optional<UpdateManifest> pendingUpdate;
  // Full path of the last installer that was downloaded (or found) and verified.
  std::string pendingInstaller;
  // True while applyUpdate asks or starts the installer.
  bool updating = false;
  // Two downloads of one version share one partial file; taking turns keeps
  // their bytes from mixing, and the second one then reuses the first's file.
  std::mutex downloadMu;
};

}  // namespace pemra
