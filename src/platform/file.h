// Files and folders by UTF-8 path. Windows reads a narrow path in the ANSI
// code page, so a folder with a Chinese name needs the back end's own calls;
// the core then reads and writes with the C library alone. Neither side goes
// through the standard library's path type, whose conversions pull the
// stream and locale machinery into the program.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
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

// What a path names. `unknown` when the system could not tell (no access to a
// folder on the way, say), which is not the same as nothing being there.
enum class FileKind { missing, file, folder, other, unknown };
FileKind fileKind(std::string_view utf8Path);

// The size of a regular file; empty for anything else.
std::optional<std::uint64_t> fileSize(std::string_view utf8Path);

// Creates the folder and the missing ones above it; a folder it creates is
// readable by all and writable by its owner. True when the path is a folder
// afterwards.
bool makeFolders(std::string_view utf8Path);

// Removes a file. True when one was removed.
bool removeFile(std::string_view utf8Path);

// Moves a file, replacing a file of the new name. False, and nothing moved,
// when that fails (a folder in the way, say).
bool renameFile(std::string_view from, std::string_view to);

// Leaves a file readable and writable by its owner alone, where the system
// keeps such modes; on Windows the profile folder's own rights already do.
void keepToOwner(std::string_view utf8Path);

// The path from the root, against the working folder; the path as given when
// that fails.
std::string absolutePath(std::string_view utf8Path);

// The folder for temporary files; empty when the system names none.
std::string tempFolder();

// A name inside a folder, with the system's separator.
std::string joinPath(std::string_view folder, std::string_view name);

// The folder that holds a path: "" for a bare name, the root for a name in it.
std::string parentPath(std::string_view utf8Path);

}  // namespace pemra::platform
