// The Linux desktop back end. Implements:
//   System        getenv, geteuid, /proc/self, fsync'ed writes, rename, backtrace, _exit
//   Clock         the system clock with localtime_r
//   InstanceLock  an abstract Unix socket, released by the kernel when the process dies;
//                 its holder's uid from the kernel's socket diagnostics
//   PeerCheck     socket diagnostics over netlink, else /proc/net/tcp{,6}
//   Sealer        AES-256-GCM under a random per-user key outside the config folder
//   Dialogs       GTK message dialogs, standard error without a desktop
//   Processes     posix_spawnp with an argument list, never a shell
//   Shell         xdg-open
//   Tray          a notifier item (a system-tray icon where none registers) with a
//                 GtkMenu, GTK's main loop
//   Sha256        OpenSSL EVP
//   Autostart     an XDG autostart entry in ~/.config/autostart
//   WakeWatch     logind's PrepareForSleep on the system bus, a netlink route watch
//   Attention     the active window full screen (EWMH), the notification
//                 daemon's Inhibited property
//   PolicySource  /etc/RavoApprovalTray/policy.json
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/https.h"
#include "platform/platform.h"

namespace pemra::linux_backend {

std::unique_ptr<platform::System> makeSystem();
std::unique_ptr<platform::Clock> makeClock();
std::unique_ptr<platform::InstanceLock> makeInstanceLock();
std::unique_ptr<platform::PeerCheck> makePeerCheck();
std::unique_ptr<platform::Sealer> makeSealer();
std::unique_ptr<platform::Dialogs> makeDialogs();
std::unique_ptr<platform::Processes> makeProcesses();
std::unique_ptr<platform::Shell> makeShell();
// How long a new notifier item may take to be registered with the watcher
// (a fifth of a second at most, seen on a busy machine) before the tray
// makes it again or shows a system-tray icon instead; tests shorten it.
inline constexpr std::chrono::milliseconds kNotifierRegisterWait{5000};
std::unique_ptr<platform::Tray> makeTray(
    std::shared_ptr<platform::LogSink> log,
    std::chrono::milliseconds registerWait = kNotifierRegisterWait);
std::unique_ptr<platform::AutostartStore> makeAutostart(const platform::System& sys);
std::unique_ptr<platform::WakeWatch> makeWakeWatch();
std::unique_ptr<platform::Attention> makeAttention();
// The machine's policy file; tests give a path of their own.
inline constexpr const char* kPolicyFile = "/etc/RavoApprovalTray/policy.json";
std::unique_ptr<platform::PolicySource> makeFilePolicy(std::string path = kPolicyFile);

// A certificate time as curl's certificate report writes it, in UTC:
// "Jan 21 13:26:23 2028 GMT" (the day may be space-padded) or
// "2028-01-21 13:26:23 GMT". Nothing for any other text.
std::optional<std::chrono::system_clock::time_point> certTimeOf(std::string_view text);

// Where the trust anchors of the HTTPS client come from: a PEM bundle and a
// folder of hashed certificates, either may be empty. makeNativeHttps uses
// curl's own (the system's store), loaded once for the whole process.
struct TrustSource {
  std::string bundle;
  std::string folder;
};
// A client whose anchors are exactly those of source, in a store of its own.
std::unique_ptr<platform::Https> makeHttps(TrustSource source);
// How many times the client's store has been loaded (once, and again after
// each change of the bundle file); -1 for a client of another kind.
int trustStoreLoads(platform::Https& https);

}  // namespace pemra::linux_backend
