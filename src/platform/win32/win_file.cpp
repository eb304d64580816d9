// Implements: platform/file.h with the wide-character calls, so that any
// folder name works: _wfopen, GetFileAttributesExW, CreateDirectoryW,
// DeleteFileW, MoveFileExW, GetFullPathNameW and GetTempPathW.
#include "platform/file.h"
#include "platform/win32/win_parts.h"

namespace pemra::platform {
namespace {

bool separator(char c) { return c == '\\' || c == '/'; }

// "C:" and "C:\" are a drive's, not a folder's name.
bool driveRoot(std::string_view p) {
  return (p.size() == 2 || (p.size() == 3 && separator(p[2]))) && p[1] == ':';
}

}  // namespace

File openFile(std::string_view utf8Path, const char* mode) {
  std::wstring path = win32::wide(utf8Path), m = win32::wide(mode);
  return File(_wfopen(path.c_str(), m.c_str()));
}

bool closeFile(File& f) {
  std::FILE* raw = f.release();
  return raw && std::fclose(raw) == 0;
}

FileKind fileKind(std::string_view utf8Path) {
  DWORD attributes = GetFileAttributesW(win32::wide(utf8Path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD err = GetLastError();
    bool gone = err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ||
                err == ERROR_INVALID_NAME || err == ERROR_BAD_NETPATH;
    return gone ? FileKind::missing : FileKind::unknown;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::folder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return FileKind::other;
  return FileKind::file;
}

std::optional<std::uint64_t> fileSize(std::string_view utf8Path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(win32::wide(utf8Path).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
    return std::nullopt;
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool makeFolders(std::string_view utf8Path) {
  if (utf8Path.empty()) return false;
  FileKind kind = fileKind(utf8Path);
  if (kind == FileKind::folder) return true;
  if (kind != FileKind::missing || driveRoot(utf8Path)) return false;
  std::string parent = parentPath(utf8Path);
  if (!parent.empty() && parent != utf8Path && !makeFolders(parent)) return false;
  if (CreateDirectoryW(win32::wide(utf8Path).c_str(), nullptr)) return true;
  return GetLastError() == ERROR_ALREADY_EXISTS && fileKind(utf8Path) == FileKind::folder;
}

bool removeFile(std::string_view utf8Path) {
  return DeleteFileW(win32::wide(utf8Path).c_str()) != 0;
}

bool renameFile(std::string_view from, std::string_view to) {
  return MoveFileExW(win32::wide(from).c_str(), win32::wide(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) != 0;
}

void keepToOwner(std::string_view) {}

std::string absolutePath(std::string_view utf8Path) {
  if (utf8Path.empty()) return {};
  std::wstring path = win32::wide(utf8Path);
  DWORD need = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (need == 0) return std::string(utf8Path);
  std::wstring full(need, L'\0');
  DWORD got = GetFullPathNameW(path.c_str(), need, full.data(), nullptr);
  if (got == 0 || got >= need) return std::string(utf8Path);
  full.resize(got);
  return win32::narrow(full);
}

std::string tempFolder() {
  wchar_t buf[MAX_PATH + 2];
  DWORD got = GetTempPathW(MAX_PATH + 2, buf);
  if (got == 0 || got > MAX_PATH + 1) return {};
  std::string folder = win32::narrow(std::wstring_view(buf, got));
  if (folder.size() > 1 && separator(folder.back()) && !driveRoot(folder)) folder.pop_back();
  return folder;
}

std::string joinPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string out(folder);
  if (!separator(out.back()) && out.back() != ':') out += '\\';
  out += name;
  return out;
}

std::string parentPath(std::string_view utf8Path) {
  std::string_view p = utf8Path;
  while (p.size() > 1 && separator(p.back()) && !driveRoot(p)) p.remove_suffix(1);
  std::size_t cut = p.find_last_of("\\/");
  if (cut == std::string_view::npos) {
    // "C:name" lies in the drive's current folder.
    return p.size() > 2 && p[1] == ':' ? std::string(p.substr(0, 2)) : std::string();
  }
  std::string_view parent = p.substr(0, cut);
  while (parent.size() > 1 && separator(parent.back())) parent.remove_suffix(1);
  if (parent.empty()) return std::string(p.substr(0, 1));  // "\name": the drive's root
  if (parent.size() == 2 && parent[1] == ':') return std::string(p.substr(0, 3));  // "C:\"
  return std::string(parent);
}

}  // namespace pemra::platform
