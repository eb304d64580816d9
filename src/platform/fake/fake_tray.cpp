#include "platform/fake/fake_tray.h"

#include <thread>

namespace pemra::fake {

void FakeTray::run(std::function<void()> onReady, std::function<void()> onExit) {
  running = true;
  std::thread ready(std::move(onReady));
  if (!endAtOnce) {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [this] { return quit_; });
  }
  ready.join();
  onExit();
  running = false;
}

void FakeTray::quit() {
  ++quitRequests;
  if (onQuit) onQuit();
  {
    std::lock_guard lk(mu_);
    quit_ = true;
  }
  cv_.notify_all();
}

std::span<const std::uint8_t> FakeTray::iconFile() const { return builtinIcon; }

void FakeTray::setIcon(std::span<const std::uint8_t> icoFile) {
  std::lock_guard lk(mu_);
  icon_.assign(icoFile.begin(), icoFile.end());
}

void FakeTray::setTooltip(const std::string& text) {
  std::lock_guard lk(mu_);
  tooltips_.push_back(text);
}

std::string FakeTray::tooltip() const {
  std::lock_guard lk(mu_);
  return tooltips_.empty() ? std::string() : tooltips_.back();
}

std::vector<std::string> FakeTray::tooltips() const {
  std::lock_guard lk(mu_);
  return tooltips_;
}

std::vector<std::uint8_t> FakeTray::icon() const {
  std::lock_guard lk(mu_);
  return icon_;
}

std::optional<platform::TrayEntry> FakeTray::find(const std::string& title) const {
  auto all = entries();
  for (std::size_t i = 0; i < all.size(); ++i)
    if (!all[i].separator && all[i].title == title) return static_cast<platform::TrayEntry>(i);
  return std::nullopt;
}

}  // namespace pemra::fake
