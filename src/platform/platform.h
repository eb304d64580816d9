// Everything the core asks of an operating system, in one bundle. Each back
// end (win32, linux, fake) fills it; the core never names a native type.
#pragma once

#include <memory>

#include "platform/attention.h"
#include "platform/autostart_store.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/https.h"
#include "platform/instance_lock.h"
#include "platform/log_sink.h"
#include "platform/peer_check.h"
#include "platform/policy_source.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "platform/sealer.h"
#include "platform/sha256.h"
#include "platform/shell.h"
#include "platform/signatures.h"
#include "platform/system.h"
#include "platform/text.h"
#include "platform/tray.h"
#include "platform/wake.h"
#include "platform/window.h"

namespace pemra::platform {

struct Platform {
  // First, so that it outlasts every part that writes to it.
  std::shared_ptr<LogSink> log = std::make_shared<LogSink>();
  std::unique_ptr<System> system;
  std::unique_ptr<Clock> clock;
  std::unique_ptr<InstanceLock> instanceLock;
  std::unique_ptr<PeerCheck> peerCheck;
  std::unique_ptr<Sealer> sealer;
  std::unique_ptr<Dialogs> dialogs;
  std::unique_ptr<Processes> processes;
  std::unique_ptr<Shell> shell;
  std::unique_ptr<Tray> tray;
  std::unique_ptr<Sha256> sha256;
  std::unique_ptr<Signatures> signatures;
  std::unique_ptr<AutostartStore> autostart;
  std::unique_ptr<Windows> windows;
  std::unique_ptr<Screen> screen;
  std::unique_ptr<TextRenderer> text;
  std::unique_ptr<Https> https;
  std::unique_ptr<WakeWatch> wake;
  // Absent where a back end has none: the core then treats the user as free.
  std::unique_ptr<Attention> attention;
  // Nothing means no policies at all.
  std::unique_ptr<PolicySource> policy;
};

// The back end of the build's own operating system.
std::unique_ptr<Platform> makeNativePlatform();

}  // namespace pemra::platform
