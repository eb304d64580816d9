// Linux stand-in for the tray: it keeps the menu state (TrayModel) and the
// tooltip, shows nothing, and owns the main thread until quit. The desktop
// icon itself comes with the desktop back end.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/linux/linux_parts.h"
#include "platform/tray_model.h"

namespace pemra::linux_backend {
namespace {

class LoopTray : public platform::TrayModel {
 public:
  void run(std::function<void()> onReady, std::function<void()> onExit) override {
    std::thread(std::move(onReady)).detach();
    std::unique_lock lk(mu_);
    cv_.wait(lk, [this] { return quit_; });
    lk.unlock();
    onExit();
  }
  void quit() override {
    {
      std::lock_guard lk(mu_);
      quit_ = true;
    }
    cv_.notify_all();
  }
  std::span<const std::uint8_t> iconFile() const override { return {}; }
  void setIcon(std::span<const std::uint8_t>) override {}
  void setTooltip(const std::string& text) override {
    std::lock_guard lk(mu_);
    tooltip_ = text;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool quit_ = false;
  std::string tooltip_;
};

}  // namespace

std::unique_ptr<platform::Tray> makeTray() {
  return std::make_unique<LoopTray>();
}

}  // namespace pemra::linux_backend
