// Test helper (Linux): runs the desktop tray back end as a program of its
// own, the way Pemra runs it: the carried icon, a tooltip and one entry, on
// the main thread's toolkit loop. Its log and the toolkit's warnings go to
// standard output. It quits on a line "quit" or at the end of standard input.
// Usage: tray_runner [REGISTER_WAIT_MS]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "platform/linux/linux_parts.h"
#include "platform/linux/x11_display.h"
#include "platform/log_sink.h"

int main(int argc, char** argv) {
  namespace lb = pemra::linux_backend;
  ::dup2(STDOUT_FILENO, STDERR_FILENO);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  lb::initXlibThreads();
  const auto wait =
      argc > 1 ? std::chrono::milliseconds(std::atoi(argv[1])) : lb::kNotifierRegisterWait;
  auto log = std::make_shared<pemra::platform::LogSink>();
  log->install([](std::string_view line) {
    std::printf("%.*s\n", static_cast<int>(line.size()), line.data());
  });
  auto tray = lb::makeTray(log, wait);
  tray->run(
      [&] {
        tray->setIcon(tray->iconFile());
        tray->setTooltip("Pemra 托盘");
        tray->addEntry("立即检查", "");
        std::string line;
        while (std::getline(std::cin, line) && line != "quit") {
        }
        tray->quit();
      },
      [] {});
  return 0;
}
