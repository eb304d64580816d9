// The process and its files. Implements: System::env, userConfigRoot,
// userCacheRoot, selfPath, commandLine, writeFileDurably, replaceFile,
// stackTrace, exitNow.
#include <cstdio>

#include "platform/win32/win_parts.h"
// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/win32/win_handles.h"
#include "platform/win32/win_peer.h"

namespace pemra::win32 {

std::string errorText(DWORD code) {
  wchar_t* raw = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
  LocalMemory<wchar_t> buf(raw);
  std::string text =
      n && buf ? narrow(std::wstring_view(buf.get(), n)) : "error " + std::to_string(code);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

namespace {

class WinSystem : public platform::System {
 public:
  std::string env(std::string_view name) const override {
    std::wstring n = wide(name);
    DWORD size = GetEnvironmentVariableW(n.c_str(), nullptr, 0);
    if (size == 0) return {};
    std::wstring v(size, L'\0');
    DWORD got = GetEnvironmentVariableW(n.c_str(), v.data(), size);
    v.resize(got);
    return narrow(v);
  }

  std::string userConfigRoot() const override { return env("APPDATA"); }
  std::string userCacheRoot() const override { return env("LOCALAPPDATA"); }

  std::string userIdentity() const override { return currentUserSid().value_or(""); }

  std::string selfPath() const override {
    std::wstring buf(32768, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    buf.resize(n);
    return narrow(buf);
  }

  std::vector<std::string> commandLine() const override {
    int argc = 0;
    LocalMemory<wchar_t*> argv(CommandLineToArgvW(GetCommandLineW(), &argc));
    std::vector<std::string> args;
    for (int i = 0; argv && i < argc; ++i) args.push_back(narrow(argv.get()[i]));
    return args;
  }

  std::expected<void, std::string> writeFileDurably(const std::string& path,
                                                    std::string_view bytes) override {
    Handle f(orNull(CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr)));
    if (!f) return std::unexpected("open " + path + ": " + errorText(GetLastError()));
    std::size_t done = 0;
    while (done < bytes.size()) {
      DWORD wrote = 0;
      DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
      if (!WriteFile(f.get(), bytes.data() + done, chunk, &wrote, nullptr) || wrote == 0)
        return std::unexpected("write " + path + ": " + errorText(GetLastError()));
      done += wrote;
    }
    // On the disk before the rename, so a crash never leaves a half-written config.json.
    if (!FlushFileBuffers(f.get()))
      return std::unexpected("sync " + path + ": " + errorText(GetLastError()));
    return {};
  }

  std::expected<void, std::string> replaceFile(const std::string& from,
                                               const std::string& to) override {
    if (!MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return std::unexpected("rename " + from + ": " + errorText(GetLastError()));
    return {};
  }

  std::string stackTrace() const override {
    void* frames[62];
    USHORT n = CaptureStackBackTrace(1, 62, frames, nullptr);
    std::string out;
    for (USHORT i = 0; i < n; ++i) {
      HMODULE mod = nullptr;
      wchar_t name[MAX_PATH] = L"?";
      if (GetModuleHandleExW(
              GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
              static_cast<LPCWSTR>(frames[i]), &mod)) {
        GetModuleFileNameW(mod, name, MAX_PATH);
      }
      std::wstring_view full(name);
      auto slash = full.find_last_of(L"\\/");
      std::string base = narrow(slash == std::wstring_view::npos ? full : full.substr(slash + 1));
      char line[64];
      std::snprintf(line, sizeof line, "+0x%llx",
                    static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(frames[i]) -
                                                    reinterpret_cast<ULONG_PTR>(mod)));
      out += "\t" + base + line + "\n";
    }
    return out;
  }

  void exitNow(int code) override {
    std::fflush(nullptr);
    ExitProcess(static_cast<UINT>(code));
  }

  void nameThisThread(const std::string& name) const override {
    // Looked up: systems before Windows 10 1607 do not have it.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto set = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (set) set(GetCurrentThread(), wide(name).c_str());
  }
};

}  // namespace

std::unique_ptr<platform::System> makeSystem() { return std::make_unique<WinSystem>(); }

}  // namespace pemra::win32
