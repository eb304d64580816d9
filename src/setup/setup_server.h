// Starting the settings server, opening its page, and finding the server of
// an instance that already runs on this machine.
#pragma once

#include <chrono>

#include "context/app.h"

namespace pemra {

inline constexpr std::chrono::milliseconds kProbeLimit{1200};
inline constexpr std::chrono::milliseconds kQuitRequestLimit{3000};

// The bound port, or 0 when every port of the range is taken. Binds nothing
// when a server already runs.
int startSetupServer(App& app);

// Stops the server and waits for the requests it is answering; the port
// stays recorded, so no other server starts in this run.
void stopSetupServer(App& app);

// Starts the server when needed and opens "http://127.0.0.1:PORT/" in the browser.
void openSetupPage(App& app);

// The first port of the range whose "/__alive" answers 200, or 0.
int findRunningPort(App& app);

// A second instance's request to the running one: POST "/quit", reply ignored.
void postQuitRequest(int port);

}  // namespace pemra
