// Test helper (Windows): opens PATH without sharing it with anyone, writes
// "held" to READY_FILE, and closes it and ends once RELEASE_FILE exists.
// Usage: file_holder PATH READY_FILE RELEASE_FILE
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc != 4) return 2;
  HANDLE held =
      CreateFileW(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE ready = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready == INVALID_HANDLE_VALUE) return 3;
  const char* word = held == INVALID_HANDLE_VALUE ? "not-held" : "held";
  DWORD wrote = 0;
  WriteFile(ready, word, static_cast<DWORD>(lstrlenA(word)), &wrote, nullptr);
  CloseHandle(ready);
  for (int i = 0; i < 60000 && GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES; ++i)
    Sleep(5);
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  return 0;
}
