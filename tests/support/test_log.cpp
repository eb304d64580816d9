#include "support/test_log.h"

#include "app/log.h"
#include "platform/file.h"
#include "util/paths.h"

namespace pemra::test {

TestLog::TestLog() {
  resetLogForTests();
  initLog(dir_.path(), clock_);
}

TestLog::~TestLog() { resetLogForTests(); }

std::string TestLog::text() const { return readFile(platform::joinPath(dir_.path(), "app.log")); }

}  // namespace pemra::test
