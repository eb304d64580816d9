// A fresh App over the fake back end, with APPDATA in a temp folder and the
// log opened there. Its destructor stops and joins every task the test started.
#pragma once

#include <string>

#include "context/app.h"
#include "platform/fake/fake_platform.h"
#include "support/temp_dir.h"

namespace pemra::test {

class TestApp {
 public:
  // With openLog, initLog runs at once so the test can read the log.
  explicit TestApp(bool openLog = true);
  ~TestApp();

  std::string configDir() const;
  std::string configFile() const;
  std::string log() const;  // what app.log holds so far
  // Drops every one-shot timer the App holds, waiting for any that is firing.
  void dropTimers();

  TempDir dir;
  fake::FakePlatform fake;
  App app;
};

}  // namespace pemra::test
