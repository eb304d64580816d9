// The single-instance lock: its per-user name, and the native lock between
// two real processes (and, on Linux, two real users).
#ifdef _WIN32
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>
#else
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "context/app.h"
#include "platform/fake/fake_platform.h"
#include "platform/platform.h"
#include "support/other_user.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "util/paths.h"

namespace pemra {
namespace {

using test::TempDir;

std::string lockHolderPath() { return test::testPath("PEMRA_LOCK_HOLDER"); }

// Waits (bounded) for the holder's ready file to say something.
std::string readyText(const TempDir& dir) {
  for (int i = 0; i < 6000 && test::readFile(dir.file("ready")).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return test::readFile(dir.file("ready"));
}

TEST(InstanceLockName, IsTheMachineWideNameFollowedByTheUser) {
  struct Case {
    std::string identity, name;
  };
  const Case cases[] = {
      {"S-1-5-21-7-7-7-1001", "Global\\RavoApprovalTray-S-1-5-21-7-7-7-1001"},
      {"1000", "Global\\RavoApprovalTray-1000"},
      // A system that cannot name the user keeps one instance per machine.
      {"", "Global\\RavoApprovalTray"},
  };
  for (const Case& c : cases) {
    fake::FakePlatform os;
    os.system->identity = c.identity;
    App app(os.platform);
    EXPECT_EQ(app.instanceLockName, c.name);
  }
}

TEST(InstanceLockName, NativeNameCarriesThisUsersSystemName) {
  auto os = platform::makeNativePlatform();
#ifdef _WIN32
  // The process token's user, looked up here on its own.
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  alignas(TOKEN_USER) unsigned char buf[512];
  DWORD size = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, buf, sizeof buf, &size));
  CloseHandle(token);
  char* sid = nullptr;
  ASSERT_TRUE(ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid, &sid));
  std::string user = sid;
  LocalFree(sid);
  EXPECT_TRUE(user.starts_with("S-1-5-")) << user;
#else
  std::string user = std::to_string(::geteuid());
#endif
  EXPECT_EQ(userLockName(*os->system), "Global\\RavoApprovalTray-" + user);
}

TEST(InstanceLockProcesses, SecondProcessSeesTheFirstUntilItEnds) {
  TempDir dir;
  auto os = platform::makeNativePlatform();
  std::string name = "Global\\PemraTestLock-" + std::to_string(std::rand()) +
                     std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  auto holder = os->processes->start(
      {lockHolderPath(), {name, dir.file("ready"), dir.file("release")}, "", true});
  ASSERT_TRUE(holder.has_value()) << holder.error();
  ASSERT_EQ(readyText(dir), "held");

  EXPECT_EQ(os->instanceLock->tryCreate(name), platform::LockTry::AlreadyExists);

  test::writeFile(dir.file("release"), "go");
  (*holder)->wait();
  // The system let go of the name when the holder ended.
  EXPECT_EQ(os->instanceLock->tryCreate(name), platform::LockTry::Created);
  os->instanceLock->release();
}

TEST(InstanceLockProcesses, AProcessOfThisUserSeesThisUsersName) {
  TempDir dir;
  auto os = platform::makeNativePlatform();
  std::string mine = userLockName(*os->system);
  // Another run of the program may hold it already; the helper must see it either way.
  bool own = os->instanceLock->tryCreate(mine) == platform::LockTry::Created;
  auto holder = os->processes->start(
      {lockHolderPath(), {"--user", dir.file("ready"), dir.file("release")}, "", true});
  ASSERT_TRUE(holder.has_value()) << holder.error();
  EXPECT_EQ(readyText(dir), "not-held " + mine);
  test::writeFile(dir.file("release"), "go");
  (*holder)->wait();
  if (own) os->instanceLock->release();
}

#ifndef _WIN32
// A shared machine: while this user's instance holds its name, another user
// takes a name of their own, so that user runs a copy of their own too.
TEST(InstanceLockProcesses, AnotherUserTakesANameOfTheirOwn) {
  if (std::string why = test::whyNoOtherUser(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  std::filesystem::permissions(fsPath(dir.path()), std::filesystem::perms::all);
  auto os = platform::makeNativePlatform();
  std::string mine = userLockName(*os->system);
  bool own = os->instanceLock->tryCreate(mine) == platform::LockTry::Created;

  std::string path = lockHolderPath(), ready = dir.file("ready"), release = dir.file("release");
  char* argv[] = {path.data(), const_cast<char*>("--user"), ready.data(), release.data(), nullptr};
  int pid = test::forkAsOtherUser([&argv] {
    ::execv(argv[0], argv);
    return 126;
  });
  ASSERT_GT(pid, 0);
  EXPECT_EQ(readyText(dir), "held Global\\RavoApprovalTray-" + std::to_string(test::kOtherUid));
  test::writeFile(release, "go");
  EXPECT_EQ(test::waitForChild(pid), 0);
  if (own) os->instanceLock->release();
}

// Any user may bind any name: another user who holds this user's name is not
// this user's running instance. Taking the lock fails, so start-up goes on
// without it instead of taking that user for a running instance.
TEST(InstanceLockProcesses, ThisUsersNameHeldByAnotherUserIsNoRunningInstance) {
  if (std::string why = test::whyNoOtherUser(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  std::filesystem::permissions(fsPath(dir.path()), std::filesystem::perms::all);
  auto os = platform::makeNativePlatform();
  std::string name = "Global\\PemraTestLock-" + std::to_string(::getpid()) + "-" +
                     std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  std::string path = lockHolderPath(), ready = dir.file("ready"), release = dir.file("release");
  char* argv[] = {path.data(), name.data(), ready.data(), release.data(), nullptr};
  int pid = test::forkAsOtherUser([&argv] {
    ::execv(argv[0], argv);
    return 126;
  });
  ASSERT_GT(pid, 0);
  ASSERT_EQ(readyText(dir), "held");
  EXPECT_EQ(os->instanceLock->tryCreate(name), platform::LockTry::Failed);
  test::writeFile(release, "go");
  EXPECT_EQ(test::waitForChild(pid), 0);
  EXPECT_EQ(os->instanceLock->tryCreate(name), platform::LockTry::Created);
  os->instanceLock->release();
}
#else
// A mutex under this user's name that another account made, open to
// everyone, is not this user's running instance either.
TEST(InstanceLockProcesses, ThisUsersNameHeldByAnotherUserIsNoRunningInstance) {
  auto os = platform::makeNativePlatform();
  std::wstring name = L"Global\\PemraTestLock-owner-" + std::to_wstring(GetCurrentProcessId());
  PSID system = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-18", &system));
  SECURITY_DESCRIPTOR sd;
  InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE);  // no DACL: everyone may open it
  SetSecurityDescriptorOwner(&sd, system, FALSE);
  SECURITY_ATTRIBUTES sa{sizeof sa, &sd, FALSE};
  HANDLE made = CreateMutexW(&sa, FALSE, name.c_str());
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR got = nullptr;
  bool systemOwns = made &&
                    GetSecurityInfo(made, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                    nullptr, nullptr, nullptr, &got) == ERROR_SUCCESS &&
                    EqualSid(owner, system);
  if (got) LocalFree(got);
  LocalFree(system);
  if (!systemOwns) {
    if (made) CloseHandle(made);
    GTEST_SKIP() << "this account may not make an object that another account owns";
  }
  std::string narrowName(name.begin(), name.end());
  EXPECT_EQ(os->instanceLock->tryCreate(narrowName), platform::LockTry::Failed);
  CloseHandle(made);
  EXPECT_EQ(os->instanceLock->tryCreate(narrowName), platform::LockTry::Created);
  os->instanceLock->release();
}
#endif

}  // namespace
}  // namespace pemra
