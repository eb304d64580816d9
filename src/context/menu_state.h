// The tray menu's handles, created once by onReady and kept for the run, and
// menuMu, which every change of an entry after the menu is built takes.
// Lock order: menuMu before App::stateMu; never take menuMu holding stateMu.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "context/views.h"
#include "platform/tray.h"

namespace pemra {

inline constexpr int kItemSlots = 12;
inline constexpr int kNoticeSlots = 5;
// The snooze entries: one hour, until tomorrow morning, until resumed.
inline constexpr int kSnoozeChoices = 3;

struct MenuState {
  std::mutex menuMu;
  // Absent until onReady has created them; readers test for that.
  std::optional<platform::TrayEntry> pendingHdr, lastCheckItem, ignoreHint, noticeHdr,
      autostartItem, updateItem, skipItem;
  std::array<platform::TrayEntry, kItemSlots> itemSlots{};
  std::array<platform::TrayEntry, kItemSlots> ignoreSlots{};
  std::array<platform::TrayEntry, kNoticeSlots> noticeSlots{};
  // Shown while pop-ups are not snoozed; resumeItem only while they are.
  std::optional<std::array<platform::TrayEntry, kSnoozeChoices>> snoozeSlots;
  std::optional<platform::TrayEntry> resumeItem;
  // The serial of the engine's MenuView last drawn.
  std::uint64_t shownSerial = 0;
  // The portal state the icon, the first line and the tooltip show, and the
  // marked icons, made the first time they are needed.
  PortalState shownPortal = PortalState::Ok;
  std::vector<std::uint8_t> tokenIcon, offlineIcon;
};

}  // namespace pemra
