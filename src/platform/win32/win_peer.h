// Telling users apart on Windows: the user of this process's token and of
// another process's, and whether a process runs as this user. The peer check
// of the settings server builds on these; the Windows tests call them directly.
#pragma once

#include <windows.h>

#include <expected>
#include <string>

namespace pemra::win32 {

// This process's user as SID text ("S-1-5-21-…"), or the error text.
std::expected<std::string, std::string> currentUserSid();

// True when the process runs as this process's user; false when it runs as
// another user or may not be looked at (which, for a process of this user's
// session, only another user's or a protected one is). An error text when
// the process does not exist or the look failed otherwise.
std::expected<bool, std::string> processOfThisUser(DWORD pid);

// True when a kernel object with this owner was made by this user: the owner
// is this process's user or its token's default owner.
bool ownedByThisUser(PSID owner);

// True inside Wine, which reports no owning process for TCP connections: its
// processes are Unix processes, and the Unix user is what tells them apart.
bool underWine();

}  // namespace pemra::win32
