// Starting programs. Implements: Processes::start (CreateProcessW, each
// argument quoted), Process::wait.
#include "platform/win32/win_handles.h"
#include "platform/win32/win_parts.h"

namespace pemra::win32 {

std::wstring quoteArg(std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos)
    return std::wstring(arg);
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // Backslashes double only when a quote follows them.
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, L'\\');
  out += L'"';
  return out;
}

namespace {

class ChildProcess : public platform::Process {
 public:
  explicit ChildProcess(Handle h) : h_(std::move(h)) {}
  int wait() override {
    WaitForSingleObject(h_.get(), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(h_.get(), &code);
    return static_cast<int>(code);
  }

 private:
  Handle h_;
};

class CreateProcesses : public platform::Processes {
 public:
  std::expected<std::unique_ptr<platform::Process>, std::string> start(
      const platform::ProcessSpec& spec) override {
    std::wstring cmd = quoteArg(wide(spec.program));
    for (const auto& a : spec.args) cmd += L" " + quoteArg(wide(a));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (spec.hidden) {
      si.dwFlags = STARTF_USESHOWWINDOW;
      si.wShowWindow = SW_HIDE;
    }
    PROCESS_INFORMATION pi{};
    std::wstring dir = wide(spec.workDir);
    DWORD flags = spec.hidden ? CREATE_NO_WINDOW : 0;
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, flags, nullptr,
                        dir.empty() ? nullptr : dir.c_str(), &si, &pi))
      return std::unexpected("exec: \"" + spec.program + "\": " + errorText(GetLastError()));
    Handle process(pi.hProcess), thread(pi.hThread);  // the thread's is not wanted
    return std::make_unique<ChildProcess>(std::move(process));
  }
};

}  // namespace

std::unique_ptr<platform::Processes> makeProcesses() { return std::make_unique<CreateProcesses>(); }

}  // namespace pemra::win32
