// Test helper: takes the single-instance lock by the native back end, tells
// the test by writing READY_FILE, and ends (without releasing anything) once
// RELEASE_FILE exists. Usage: lock_holder NAME READY_FILE RELEASE_FILE
// NAME "--user" takes the name the program takes for the user this helper
// runs as; READY_FILE then also holds that name after a blank.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "context/app.h"
#include "platform/platform.h"
#include "util/paths.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  auto os = pemra::platform::makeNativePlatform();
  bool user = std::string(argv[1]) == "--user";
  std::string name = user ? pemra::userLockName(*os->system) : argv[1];
  auto r = os->instanceLock->tryCreate(name);
  {
    std::ofstream ready(pemra::fsPath(argv[2]));
    ready << (r == pemra::platform::LockTry::Created ? "held" : "not-held");
    if (user) ready << " " << name;
  }
  std::error_code ec;
  for (int i = 0; i < 60000 && !std::filesystem::exists(pemra::fsPath(argv[3]), ec); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  os->system->exitNow(0);
}
