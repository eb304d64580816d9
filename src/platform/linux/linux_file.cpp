// Implements: platform/file.h with the C library and POSIX calls; paths are
// UTF-8 already.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/file.h"

namespace pemra::platform {
namespace {

std::string zeroEnded(std::string_view s) { return std::string(s); }

}  // namespace

File openFile(std::string_view utf8Path, const char* mode) {
  return File(std::fopen(zeroEnded(utf8Path).c_str(), mode));
}

bool closeFile(File& f) {
  std::FILE* raw = f.release();
  return raw && std::fclose(raw) == 0;
}

FileKind fileKind(std::string_view utf8Path) {
  struct stat st {};
  if (::stat(zeroEnded(utf8Path).c_str(), &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? FileKind::missing : FileKind::unknown;
  if (S_ISREG(st.st_mode)) return FileKind::file;
  if (S_ISDIR(st.st_mode)) return FileKind::folder;
  return FileKind::other;
}

std::optional<std::uint64_t> fileSize(std::string_view utf8Path) {
  struct stat st {};
  if (::stat(zeroEnded(utf8Path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool makeFolders(std::string_view utf8Path) {
  if (utf8Path.empty()) return false;
  FileKind kind = fileKind(utf8Path);
  if (kind == FileKind::folder) return true;
  if (kind != FileKind::missing) return false;
  std::string parent = parentPath(utf8Path);
  if (!parent.empty() && parent != utf8Path && !makeFolders(parent)) return false;
  std::string path = zeroEnded(utf8Path);
  if (::mkdir(path.c_str(), 0755) != 0)
    return errno == EEXIST && fileKind(path) == FileKind::folder;
  ::chmod(path.c_str(), 0755);  // whatever the umask took away
  return true;
}

bool removeFile(std::string_view utf8Path) { return ::unlink(zeroEnded(utf8Path).c_str()) == 0; }

bool renameFile(std::string_view from, std::string_view to) {
  return std::rename(zeroEnded(from).c_str(), zeroEnded(to).c_str()) == 0;
}

void keepToOwner(std::string_view utf8Path) { ::chmod(zeroEnded(utf8Path).c_str(), 0600); }

std::string absolutePath(std::string_view utf8Path) {
  if (utf8Path.empty() || utf8Path.front() == '/') return std::string(utf8Path);
  char* cwd = ::getcwd(nullptr, 0);
  if (!cwd) return std::string(utf8Path);
  std::string full = joinPath(cwd, utf8Path);
  std::free(cwd);
  return full;
}

std::string tempFolder() {
  for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"})
    if (const char* v = std::getenv(name); v && *v) return v;
  return "/tmp";
}

std::string joinPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  if (name.starts_with('/')) return std::string(name);
  std::string out(folder);
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string parentPath(std::string_view utf8Path) {
  std::string_view p = utf8Path;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);  // "a/b/" is the folder "a/b"
  std::size_t slash = p.rfind('/');
  if (slash == std::string_view::npos) return "";
  std::string_view parent = p.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  return parent.empty() ? std::string("/") : std::string(parent);
}

}  // namespace pemra::platform
