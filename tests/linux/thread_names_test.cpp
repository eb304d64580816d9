// Each task's thread carries the task's name, cut to the 15 bytes the kernel
// keeps, so a process list or a debugger tells the program's threads apart.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "app/tasks.h"
#include "platform/fake/fake_platform.h"
#include "platform/platform.h"

namespace pemra::test {
namespace {

std::string ownThreadName() {
  std::ifstream in("/proc/thread-self/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

TEST(ThreadNames, EachTaskRunsOnAThreadNamedAfterIt) {
  auto os = platform::makeNativePlatform();
  fake::FakeClock clock;
  Tasks tasks(*os->system, clock);
  struct Case {
    std::string task, seen;
  } cases[] = {{"poller", "poller"},
               {"refresh-manual", "refresh-manual"},
               {"refresh-after-ignore", "refresh-after-i"}};
  std::mutex mu;
  std::vector<std::string> seen(std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i)
    tasks.safeGo(cases[i].task, [&, i] {
      std::lock_guard lk(mu);
      seen[i] = ownThreadName();
    });
  tasks.joinAll();
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(seen[i], cases[i].seen);
}

}  // namespace
}  // namespace pemra::test
