#include "platform/timer.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace pemra {

struct OneShotTimer::Entry {
  enum State { Pending, Running, Done, Cancelled };
  std::function<void()> action;
  State state = Pending;
  bool fired = false;
};

// The timers of one clock. The queues are never freed: a detached timer
// thread may still be on its way out of one after the last timer is gone.
class TimerQueue {
 public:
  using Entry = OneShotTimer::Entry;
  using Key = std::pair<platform::SysTime, std::uint64_t>;

  static TimerQueue& of(platform::Clock& clock) {
    static std::mutex mu;
    static auto* queues = new std::map<platform::Clock*, TimerQueue*>;
    std::lock_guard lk(mu);
    TimerQueue*& q = (*queues)[&clock];
    if (!q) q = new TimerQueue;
    return *q;
  }

  void add(platform::Clock& clock, platform::SysTime deadline, const std::shared_ptr<Entry>& e) {
    std::lock_guard lk(mu_);
    // A clock made where an ended one lived takes over its idle queue.
    if (!running_) clock_ = &clock;
    pending_.emplace(Key{deadline, next_++}, e);
    ++changes_;
    if (!running_) {
      running_ = true;
      std::thread([this] { run(); }).detach();
    }
    cv_.notify_all();
  }

  void cancel(const std::shared_ptr<Entry>& e) {
    std::lock_guard lk(mu_);
    if (e->state != Entry::Pending) return;
    e->state = Entry::Cancelled;
    std::erase_if(pending_, [&](const auto& kv) { return kv.second == e; });
    ++changes_;
    cv_.notify_all();
  }

  // After cancel: waits for this timer's action if it is running, and, when
  // no timer is left, for the timer thread to stop waiting on the clock,
  // which may be destroyed next. Never for another timer's action: its
  // thread leaves without the clock once it returns to an empty queue. The
  // timer thread itself never waits here.
  void release(const std::shared_ptr<Entry>& e) {
    std::unique_lock lk(mu_);
    if (std::this_thread::get_id() == worker_) return;
    cv_.wait(lk, [&] {
      return e->state != Entry::Running && (!running_ || inAction_ || !pending_.empty());
    });
  }

  bool fired(const std::shared_ptr<Entry>& e) {
    std::lock_guard lk(mu_);
    return e->fired;
  }

 private:
  void run() {
    std::unique_lock lk(mu_);
    worker_ = std::this_thread::get_id();
    for (;;) {
      if (pending_.empty()) break;
      auto first = pending_.begin();
      const platform::SysTime deadline = first->first.first;
      const std::uint64_t seen = changes_;
      // Wakes early when a timer is added or cancelled: the first may have changed.
      if (clock_->waitUntil(cv_, lk, deadline, [&] { return changes_ != seen; })) continue;
      std::shared_ptr<Entry> e = std::move(first->second);
      pending_.erase(first);
      e->state = Entry::Running;
      e->fired = true;
      inAction_ = true;
      lk.unlock();
      // Never under the lock: an action may make or cancel timers.
      e->action();
      lk.lock();
      inAction_ = false;
      e->state = Entry::Done;
      cv_.notify_all();
    }
    running_ = false;
    worker_ = {};
    cv_.notify_all();
  }

  platform::Clock* clock_ = nullptr;
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<Key, std::shared_ptr<Entry>> pending_;
  std::uint64_t next_ = 0;
  std::uint64_t changes_ = 0;
  bool running_ = false;
  bool inAction_ = false;
  std::thread::id worker_;
};

OneShotTimer::OneShotTimer(platform::Clock& clock, std::chrono::milliseconds after,
                           std::function<void()> action)
    : queue_(TimerQueue::of(clock)), entry_(std::make_shared<Entry>()) {
  entry_->action = std::move(action);
  // The deadline is fixed now, not when the timer thread first looks.
  queue_.add(clock, clock.now() + after, entry_);
}

OneShotTimer::~OneShotTimer() {
  queue_.cancel(entry_);
  queue_.release(entry_);
}

void OneShotTimer::cancel() { queue_.cancel(entry_); }

bool OneShotTimer::fired() const { return queue_.fired(entry_); }

}  // namespace pemra
