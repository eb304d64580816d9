// The wake watch on Windows. Implements: start, stop.
//   resumed       WM_POWERBROADCAST with PBT_APMRESUMEAUTOMATIC, which every
//                 top-level window gets once per wake-up (whether or not a user
//                 is there); the tray's window hands it over through deliverWake
//   network back  NotifyRouteChange2 for both address families; the network is
//                 back when a default route on an interface that is up (not a
//                 loopback) exists after there was none
// Every call of a watch's onEvent runs under one lock, which stop takes too.
#include "platform/win32/win_parts.h"
// After <windows.h> (WIN32_LEAN_AND_MEAN keeps the old winsock out of it).
#include <winsock2.h>
#include <ws2ipdef.h>
// The IP helper, after the socket types it uses.
#include <iphlpapi.h>
#include <netioapi.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace pemra::win32 {
namespace {

using platform::WakeEvent;

class WinWake;

std::mutex& sinksMu() {
  static std::mutex m;
  return m;
}
std::vector<WinWake*>& started() {
  static std::vector<WinWake*> v;
  return v;
}

// Whether a usable default route exists now.
bool hasDefaultRoute() {
  PMIB_IPFORWARD_TABLE2 table = nullptr;
  if (GetIpForwardTable2(AF_UNSPEC, &table) != NO_ERROR || !table) return false;
  bool found = false;
  for (ULONG i = 0; i < table->NumEntries && !found; ++i) {
    const MIB_IPFORWARD_ROW2& row = table->Table[i];
    if (row.DestinationPrefix.PrefixLength != 0) continue;
    MIB_IF_ROW2 link{};
    link.InterfaceLuid = row.InterfaceLuid;
    if (GetIfEntry2(&link) != NO_ERROR) continue;
    found = link.OperStatus == IfOperStatusUp && link.Type != IF_TYPE_SOFTWARE_LOOPBACK;
  }
  FreeMibTable(table);
  return found;
}

class WinWake : public platform::WakeWatch {
 public:
  ~WinWake() override { stop(); }

  std::vector<platform::Unwatched> start(std::function<void(WakeEvent)> onEvent) override {
    std::vector<platform::Unwatched> missing;
    {
      std::lock_guard lk(sinksMu());
      if (onEvent_) return missing;
      onEvent_ = std::move(onEvent);
      online_ = hasDefaultRoute();
      started().push_back(this);
    }
    HANDLE h = nullptr;
    DWORD r = NotifyRouteChange2(AF_UNSPEC, &WinWake::onRoute, this, FALSE, &h);
    if (r != NO_ERROR)
      missing.push_back({WakeEvent::NetworkBack, errorText(r)});
    else if (!h)  // a success without a handle, as Wine gives: nothing will come
      missing.push_back({WakeEvent::NetworkBack, "系统不报告路由的变化"});
    else
      routes_ = h;
    return missing;
  }

  void stop() override {
    {
      std::lock_guard lk(sinksMu());
      auto& all = started();
      all.erase(std::remove(all.begin(), all.end(), this), all.end());
      onEvent_ = nullptr;
    }
    // Outside the lock: cancelling waits for a callback under way, which
    // may be waiting for the lock.
    if (routes_) CancelMibChangeNotify2(routes_);
    routes_ = nullptr;
  }

  void deliver(WakeEvent e) {
    if (onEvent_) onEvent_(e);
  }

 private:
  static void NETIOAPI_API_ onRoute(PVOID self, PMIB_IPFORWARD_ROW2, MIB_NOTIFICATION_TYPE) {
    auto* w = static_cast<WinWake*>(self);
    bool now = hasDefaultRoute();
    std::lock_guard lk(sinksMu());
    if (!w->onEvent_) return;  // stopped
    if (now && !w->online_) w->deliver(WakeEvent::NetworkBack);
    w->online_ = now;
  }

  // Under sinksMu.
  std::function<void(WakeEvent)> onEvent_;
  bool online_ = false;
  HANDLE routes_ = nullptr;
};

}  // namespace

void deliverWake(WakeEvent e) {
  std::lock_guard lk(sinksMu());
  for (WinWake* w : started()) w->deliver(e);
}

std::unique_ptr<platform::WakeWatch> makeWakeWatch() { return std::make_unique<WinWake>(); }

}  // namespace pemra::win32
