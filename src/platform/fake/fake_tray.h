// The test tray. Implements: Tray::run, quit, iconFile, setIcon, setTooltip;
// the entry operations come from TrayModel. It keeps the whole menu state for
// tests to read and click, records the icon and every tooltip, and runs like
// the real loop: run() calls onReady on a task, then blocks until quit().
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/tray_model.h"

namespace pemra::fake {

class FakeTray : public platform::TrayModel {
 public:
  void run(std::function<void()> onReady, std::function<void()> onExit) override;
  void quit() override;
  std::span<const std::uint8_t> iconFile() const override;
  void setIcon(std::span<const std::uint8_t> icoFile) override;
  void setTooltip(const std::string& text) override;

  std::string tooltip() const;
  std::vector<std::string> tooltips() const;  // every tooltip set, in order
  std::vector<std::uint8_t> icon() const;     // the bytes of the last setIcon
  // The first entry whose title is exactly this text.
  std::optional<platform::TrayEntry> find(const std::string& title) const;

  std::atomic<int> quitRequests{0};
  std::atomic<bool> running{false};
  bool endAtOnce = false;        // run returns right after onReady
  std::function<void()> onQuit;  // set before use: runs inside quit(), e.g. to make it wait
  std::vector<std::uint8_t> builtinIcon{0, 0, 1, 0, 0, 0};  // an empty .ico

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool quit_ = false;
  std::vector<std::string> tooltips_;
  std::vector<std::uint8_t> icon_;
};

}  // namespace pemra::fake
