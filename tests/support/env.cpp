#include "support/env.h"

#include <cstdlib>

namespace pemra::test {

void setEnv(const std::string& name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name.c_str(), value.c_str());
#else
  setenv(name.c_str(), value.c_str(), 1);
#endif
}

bool windowsBuild() {
#ifdef _WIN32
  return true;
#else
  return false;
#endif
}

}  // namespace pemra::test
