#include "support/test_env.h"

#include <cstdlib>
#include <map>

#include "support/env.h"

namespace pemra::test {
namespace {

const std::map<std::string, std::string>& compiledPaths() {
  static const std::map<std::string, std::string> paths{
      {"PEMRA_SIM_DIR", PEMRA_TEST_SIM_DIR},
      {"PEMRA_PROGRAM", PEMRA_TEST_PROGRAM},
      {"PEMRA_LOCK_HOLDER", PEMRA_TEST_LOCK_HOLDER},
      {"PEMRA_SOURCE_DIR", PEMRA_TEST_SOURCE_DIR},
      {"PEMRA_BUILD_DIR", PEMRA_TEST_BUILD_DIR}};
  return paths;
}

const bool exported = [] {
  for (const auto& [name, value] : compiledPaths())
    if (!std::getenv(name.c_str())) setEnv(name, value);
  return true;
}();

}  // namespace

std::string testPath(const std::string& name) {
  if (const char* v = std::getenv(name.c_str())) return v;
  auto it = compiledPaths().find(name);
  return it == compiledPaths().end() ? std::string() : it->second;
}

}  // namespace pemra::test
