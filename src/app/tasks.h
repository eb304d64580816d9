// Guarded background tasks. safeGo runs a piece of work once; loopSafe runs it
// again and again, with a pause between runs, until the stop signal is set.
// Both catch whatever escapes the work and write one crash record with the
// task's name and stack, so a failing task never ends the process.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/system.h"

namespace pemra {

// Runs work, catching every exception that escapes it; writes
// "[panic] <name>: <value>\n<stack>" and returns false when it crashed.
bool runGuarded(const platform::System& sys, const std::string& name,
                const std::function<void()>& work);

class Tasks {
 public:
  Tasks(const platform::System& sys, platform::Clock& clock,
        std::chrono::milliseconds loopPause = std::chrono::seconds(3));
  ~Tasks();  // leaves running tasks to the end of the process
  Tasks(const Tasks&) = delete;
  Tasks& operator=(const Tasks&) = delete;

  void safeGo(std::string name, std::function<void()> work);
  void loopSafe(std::string name, std::function<void()> work);

  // Waits for every task started so far to end. Loop tasks end only after the
  // stop signal; a test sets it first.
  void joinAll();

 private:
  void start(std::function<void()> body);

  const platform::System& sys_;
  platform::Clock& clock_;
  std::chrono::milliseconds loopPause_;
  std::mutex mu_;
  std::vector<std::thread> threads_;
};

}  // namespace pemra
