// The policies of the run: read at start and whenever the settings page
// loads, laid over the user's settings in memory (config.json keeps the
// user's own values), and logged when they change.
#pragma once

#include "context/app.h"

namespace pemra {

// Reads the platform's policy source and puts the result in force under
// stateMu. At start also the portal base and the trusted domains (they stay
// for the run) and the machine-wide install marker; afterwards only the
// settings change. Returns true when the policies changed.
bool refreshPolicy(App& app, bool atStart);

// True while a policy has turned self-update off.
bool updatesOff(App& app);

// The settings as config.json is to hold them (cfg without the policy's values).
Config ownSettings(const App& app);

// Enforces a start-at-login policy on the registration. Called at start.
void enforceAutostartPolicy(App& app);

// The marker the installer leaves beside a machine-wide install.
inline constexpr const char* kMachineInstallMarker = "allusers.marker";

}  // namespace pemra
