#include "update/manifest.h"

namespace pemra {

std::expected<UpdateManifest, std::string> fetchVersion(App&) {
  return std::unexpected("版本信息无法解析");
}
std::vector<std::int64_t> verParts(std::string_view) { return {0}; }
bool versionNewer(std::string_view, std::string_view) { return false; }
bool validVersion(std::string_view) { return false; }

}  // namespace pemra
