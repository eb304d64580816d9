// The process's entry point: one App over the native back end.
#include "app/startup.h"
#include "context/app.h"
#include "platform/platform.h"
#include "setup/setup_server.h"

int main() {
  auto os = pemra::platform::makeNativePlatform();
  pemra::App app(*os);
  pemra::runMain(app, os->system->commandLine());
  // Background tasks may still run and use the App, so the process ends
  // while it is whole. The settings server stops first: a save it is
  // answering completes.
  pemra::stopSetupServer(app);
  os->system->exitNow(0);
  return 0;
}
