// Writes the current user's proxy settings where Windows keeps them (the
// binary DefaultConnectionSettings value under Internet Settings\Connections,
// which WinHttpGetIEProxyConfigForCurrentUser reads, Wine's too). It changes
// them for every program of that user, so only a test in a Wine prefix of its
// own may call it (tests/portal/system_proxy_wine.sh makes one).
#pragma once

#include "platform/https.h"

namespace pemra::test {

// False where there is no such store (Linux) or the write failed.
bool writeUserProxySettings(const platform::SystemProxySettings& settings);

}  // namespace pemra::test
