// Waits (bounded in real time) for something that other threads bring about.
// The bound only ends a case that would hang; no case depends on its length.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace pemra::test {

inline bool eventually(const std::function<bool()>& pred) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace pemra::test
