// Files opened by a UTF-8 path, as C streams. Windows reads a narrow path in
// the ANSI code page, so a folder with a Chinese name needs the back end's
// own call; the core then reads and writes with the C library alone, which
// keeps the stream and locale machinery out of the program.
#pragma once

#include <cstdio>
#include <memory>
#include <string_view>

namespace pemra::platform {

struct FileClose {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileClose>;

// mode as std::fopen takes it ("rb", "wb", "ab"). Empty on failure, with
// errno saying why.
File openFile(std::string_view utf8Path, const char* mode);

// Closes the file and says whether everything written reached it.
bool closeFile(File& f);

}  // namespace pemra::platform
