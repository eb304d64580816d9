// The toolkit's thread. Implements no interface of its own: Tray and Dialogs
// run their GTK work here. GTK is set up lazily on the process's main thread
// (the one that runs the tray) and only when there is an X display; its main
// loop runs there while the tray runs. Other threads hand work to it; work that
// waits for an answer is released, not run, when the loop ends.
#pragma once

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

typedef struct _GtkWidget GtkWidget;

namespace pemra::linux_backend {

// Marks every label in widget (widget itself, or any label inside it) as
// Simplified Chinese, the language of the program's words; on the GTK thread.
void markChinese(GtkWidget* widget);

class GtkLoop {
 public:
  static GtkLoop& instance();

  // Sets GTK up when the caller is the main thread and a display exists;
  // true when GTK is usable from the calling thread.
  bool initHere();
  bool initialised() const;
  bool onGtkThread() const;
  bool running() const;

  // Runs the main loop until quit(); work still waiting afterwards is released.
  void run();
  // Ends the loop; on the GTK thread only.
  void quit();

  // Runs work on the GTK thread soon (whenever its loop next turns); dropped
  // when GTK is not set up.
  void invoke(std::function<void()> work);
  // Runs work on the GTK thread and waits for it. False, without running it,
  // when the loop is not running or ends first.
  bool invokeAndWait(std::function<void()> work);

 private:
  struct Job {
    std::function<void()> work;
    std::shared_ptr<std::promise<bool>> done;  // set when someone waits
  };
  GtkLoop() = default;
  static int drain(void* self);  // a GLib idle callback
  bool schedule(Job job, bool whileRunning);

  mutable std::mutex mu_;
  bool tried_ = false;
  bool ok_ = false;
  bool running_ = false;
  bool idleQueued_ = false;
  std::deque<Job> jobs_;
};

}  // namespace pemra::linux_backend
