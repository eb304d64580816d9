// Environment changes inside a test process, and which build is running.
#pragma once

#include <string>

namespace pemra::test {

void setEnv(const std::string& name, const std::string& value);
bool windowsBuild();

}  // namespace pemra::test
