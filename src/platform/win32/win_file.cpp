// Implements: openFile and closeFile (platform/file.h): _wfopen with the
// path and mode as UTF-16, so any folder name opens.
#include "platform/file.h"
#include "platform/win32/win_parts.h"

namespace pemra::platform {

File openFile(std::string_view utf8Path, const char* mode) {
  std::wstring path = win32::wide(utf8Path), m = win32::wide(mode);
  return File(_wfopen(path.c_str(), m.c_str()));
}

bool closeFile(File& f) {
  std::FILE* raw = f.release();
  return raw && std::fclose(raw) == 0;
}

}  // namespace pemra::platform
