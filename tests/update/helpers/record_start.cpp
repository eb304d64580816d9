// Stands in for an installer in tests: records how it was started (its
// arguments, its working folder and, on Windows, the window state it was
// asked for) in started.txt beside itself, then ends.
#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path self = fs::absolute(fs::path(argv[0]), ec);
  std::string show = "n/a";
#ifdef _WIN32
  wchar_t buf[32768];
  DWORD n = GetModuleFileNameW(nullptr, buf, 32768);
  self = fs::path(std::wstring(buf, n));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  GetStartupInfoW(&si);
  show = (si.dwFlags & STARTF_USESHOWWINDOW) && si.wShowWindow == SW_HIDE ? "hidden" : "shown";
#endif
  fs::path out = self.parent_path() / "started.txt";
  fs::path tmp = self.parent_path() / "started.txt.tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << "args:";
    for (int i = 1; i < argc; ++i) f << " [" << argv[i] << "]";
    auto cwd = fs::current_path(ec).u8string();
    f << "\ncwd: " << std::string(cwd.begin(), cwd.end()) << "\nshow: " << show << "\n";
  }
  fs::rename(tmp, out, ec);
  return 0;
}
