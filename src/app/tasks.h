// Guarded background tasks. safeGo runs a piece of work once; loopSafe runs it
// again and again, with a pause between runs, until the stop signal is set.
// Both catch whatever escapes the work and write one crash record with the
// task's name and stack, so a failing task never ends the process.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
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

  // Threads not yet joined: the running ones, and those that ended since the
  // last start (each start joins the ended ones, so clicks do not pile up
  // finished threads over a long run).
  std::size_t threadsHeld();

 private:
  struct Running {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  // The thread carries the task's name, for the system's tools.
  void start(const std::string& name, std::function<void()> body);

  const platform::System& sys_;
  platform::Clock& clock_;
  std::chrono::milliseconds loopPause_;
  std::mutex mu_;
  std::vector<Running> threads_;
};

}  // namespace pemra
