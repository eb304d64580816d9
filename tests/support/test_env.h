// Where this test run's files are: the simulator's folder, the built
// programs, the source and build folders. ctest passes them in the
// environment; the compiled-in values of this build stand in when a test
// program is started by hand. They are exported to the environment at start,
// so programs that a test starts see them too.
#pragma once

#include <string>

namespace pemra::test {

// name is one of PEMRA_SIM_DIR, PEMRA_PROGRAM, PEMRA_LOCK_HOLDER,
// PEMRA_SOURCE_DIR, PEMRA_BUILD_DIR.
std::string testPath(const std::string& name);

}  // namespace pemra::test
