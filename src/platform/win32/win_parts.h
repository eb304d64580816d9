// The Windows back end. Implements:
//   System        GetEnvironmentVariableW, the token user's SID, GetModuleFileNameW,
//                 FlushFileBuffers + MoveFileExW(REPLACE_EXISTING), CaptureStackBackTrace,
//                 ExitProcess
//   Clock         the system clock with the local time zone
//   InstanceLock  CreateMutexW; its owner, when it exists, by GetSecurityInfo
//   PeerCheck     GetExtendedTcpTable's owning process and its token user; under Wine
//                 the Unix socket table (win_peer.h)
//   Sealer        CryptProtectData / CryptUnprotectData (DPAPI)
//   Dialogs       MessageBoxW
//   Processes     CreateProcessW with command-line quoting
//   Shell         rundll32 url.dll,FileProtocolHandler and explorer
//   Tray          a message-only window and its loop
//   Sha256        BCrypt (CNG)
//   Signatures    BCrypt ECDSA P-256; WinVerifyTrust and the signer's common name
//   Autostart     the Run key through the reg tool (win_autostart.h)
//   WakeWatch     WM_POWERBROADCAST at the tray's window, NotifyRouteChange2
//   Attention     SHQueryUserNotificationState and the foreground window (win_attention.h)
//   PolicySource  HKLM, then HKCU \SOFTWARE\Policies\RavoApprovalTray
// This folder is the only one that includes <windows.h>.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "util/utf.h"

namespace pemra::win32 {

inline std::wstring wide(std::string_view s) {
  std::u16string u = utf8ToUtf16(s);
  return std::wstring(u.begin(), u.end());
}

inline std::string narrow(std::wstring_view s) {
  return utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(s.data()), s.size()));
}

// The system's message for an error code, without the trailing line break.
std::string errorText(DWORD code);

std::unique_ptr<platform::System> makeSystem();
std::unique_ptr<platform::Clock> makeClock();
std::unique_ptr<platform::InstanceLock> makeInstanceLock();
std::unique_ptr<platform::PeerCheck> makePeerCheck();
std::unique_ptr<platform::Sealer> makeSealer();
std::unique_ptr<platform::Dialogs> makeDialogs();
std::unique_ptr<platform::Processes> makeProcesses();
std::unique_ptr<platform::Shell> makeShell();
std::unique_ptr<platform::Tray> makeTray();
std::unique_ptr<platform::WakeWatch> makeWakeWatch();
// Hands an event that arrived as a window message to every started wake watch.
void deliverWake(platform::WakeEvent e);
std::unique_ptr<platform::PolicySource> makeRegistryPolicy();

// Quotes one argument by the rules that CommandLineToArgvW and the C runtime read.
std::wstring quoteArg(std::wstring_view arg);

}  // namespace pemra::win32
