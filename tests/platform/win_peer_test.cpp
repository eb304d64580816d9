// The Windows side of the owner check: whether a process runs as this
// process's user, by its token. (Wine names no owning process for a TCP
// connection, so a real connection reaches these only on Windows itself; the
// lookups are checked here on real processes, under Wine as well.)
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/win_peer.h"

namespace pemra {
namespace {

TEST(WinPeer, ProcessesOfThisUserAreThisUsers) {
  auto self = win32::processOfThisUser(GetCurrentProcessId());
  ASSERT_TRUE(self.has_value()) << self.error();
  EXPECT_TRUE(*self);

  // Another process of this user: this program again, held before it runs.
  wchar_t path[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
  std::wstring cmd = L"\"" + std::wstring(path) + L"\" --gtest_list_tests";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                             nullptr, nullptr, &si, &pi));
  auto child = win32::processOfThisUser(pi.dwProcessId);
  TerminateProcess(pi.hProcess, 0);
  WaitForSingleObject(pi.hProcess, 10000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  ASSERT_TRUE(child.has_value()) << child.error();
  EXPECT_TRUE(*child);
}

TEST(WinPeer, AProcessThatDoesNotExistIsNobodysOfThisUser) {
  // Process ids are multiples of four; this one is far beyond any in use.
  auto none = win32::processOfThisUser(0x7ffffff0);
  EXPECT_FALSE(none.has_value() && *none);
}

}  // namespace
}  // namespace pemra
#endif
