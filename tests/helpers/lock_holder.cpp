// Test helper: takes the single-instance lock by the native back end, tells
// the test by writing READY_FILE, and ends (without releasing anything) once
// RELEASE_FILE exists. Usage: lock_holder NAME READY_FILE RELEASE_FILE
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/platform.h"
#include "util/paths.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  auto os = pemra::platform::makeNativePlatform();
  auto r = os->instanceLock->tryCreate(argv[1]);
  {
    std::ofstream ready(pemra::fsPath(argv[2]));
    ready << (r == pemra::platform::LockTry::Created ? "held" : "not-held");
  }
  std::error_code ec;
  for (int i = 0; i < 60000 && !std::filesystem::exists(pemra::fsPath(argv[3]), ec); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  os->system->exitNow(0);
}
