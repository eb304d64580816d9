#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/linux/linux_parts.h"

namespace pemra::linux_backend {
namespace {

// The loop that owns the main thread until quit; the desktop icon itself
// comes with the desktop back end.
class LoopTray : public platform::Tray {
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

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool quit_ = false;
};

}  // namespace

std::unique_ptr<platform::Tray> makeTray() { return std::make_unique<LoopTray>(); }

}  // namespace pemra::linux_backend
