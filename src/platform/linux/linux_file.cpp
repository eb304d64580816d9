// Implements: openFile and closeFile (platform/file.h) with the C library; paths are UTF-8 already.
#include <string>

#include "platform/file.h"

namespace pemra::platform {

File openFile(std::string_view utf8Path, const char* mode) {
  return File(std::fopen(std::string(utf8Path).c_str(), mode));
}

bool closeFile(File& f) {
  std::FILE* raw = f.release();
  return raw && std::fclose(raw) == 0;
}

}  // namespace pemra::platform
