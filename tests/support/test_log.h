// The program's log opened in a folder of the test's own, for the cases of
// functions that log without an App; entries go back to standard error after.
#pragma once

#include <string>

#include "platform/fake/fake_platform.h"
#include "support/temp_dir.h"

namespace pemra::test {

class TestLog {
 public:
  TestLog();
  ~TestLog();
  TestLog(const TestLog&) = delete;
  TestLog& operator=(const TestLog&) = delete;

  std::string text() const;  // what app.log holds so far

 private:
  TempDir dir_;
  fake::FakeClock clock_;
};

}  // namespace pemra::test
