// The process's entry point: one App over the native back end.
#include "app/app.h"
#include "app/startup.h"
#include "platform/platform.h"

int main() {
  auto os = pemra::platform::makeNativePlatform();
  {
    pemra::App app(*os);
    pemra::runMain(app, os->system->commandLine());
  }
  // Background tasks may still run; end without static destruction racing them.
  os->system->exitNow(0);
  return 0;
}
