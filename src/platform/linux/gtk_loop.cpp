#include "platform/linux/gtk_loop.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>

#include "platform/linux/x11_display.h"

namespace pemra::linux_backend {
namespace {

bool isMainThread() { return gettid() == getpid(); }

void markLabel(GtkWidget* widget, gpointer) { markChinese(widget); }

}  // namespace

// The toolkit takes the language of its text from LC_CTYPE, which stays "C"
// here (see initHere), and with no language it draws Han characters with the
// first face of the CJK collection: the Japanese forms, and a second copy of
// the font in memory beside the panel's Simplified Chinese face. Marked as
// Chinese, its text is drawn with the same face as the panel's, loaded once.
void markChinese(GtkWidget* widget) {
  if (GTK_IS_LABEL(widget)) {
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_language_new(pango_language_from_string("zh-cn")));
    gtk_label_set_attributes(GTK_LABEL(widget), attrs);
    pango_attr_list_unref(attrs);
  } else if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(GTK_CONTAINER(widget), &markLabel, nullptr);
  }
}

GtkLoop& GtkLoop::instance() {
  static GtkLoop loop;
  return loop;
}

bool GtkLoop::initHere() {
  if (!isMainThread()) return false;
  std::lock_guard lk(mu_);
  if (tried_) return ok_;
  tried_ = true;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  initXlibThreads();
  // Our windows are X11 windows; the toolkit must talk to the same server.
  gdk_set_allowed_backends("x11");
  // The rest of the program formats numbers in the C locale; only the
  // toolkit's own words (button labels) follow the user's language.
  gtk_disable_setlocale();
  std::setlocale(LC_MESSAGES, "");
  ok_ = gtk_init_check(nullptr, nullptr);
  return ok_;
}

bool GtkLoop::initialised() const {
  std::lock_guard lk(mu_);
  return ok_;
}

bool GtkLoop::onGtkThread() const { return initialised() && isMainThread(); }

bool GtkLoop::running() const {
  std::lock_guard lk(mu_);
  return running_;
}

void GtkLoop::run() {
  if (!onGtkThread()) return;
  {
    std::lock_guard lk(mu_);
    running_ = true;
  }
  gtk_main();
  std::deque<Job> left;
  {
    std::lock_guard lk(mu_);
    running_ = false;
    left.swap(jobs_);
  }
  for (auto& j : left)
    if (j.done) j.done->set_value(false);
}

void GtkLoop::quit() {
  if (onGtkThread() && gtk_main_level() > 0) gtk_main_quit();
}

bool GtkLoop::schedule(Job job, bool whileRunning) {
  bool addIdle = false;
  {
    std::lock_guard lk(mu_);
    if (whileRunning && !running_) return false;
    jobs_.push_back(std::move(job));
    addIdle = !idleQueued_;
    idleQueued_ = true;
  }
  if (addIdle) g_idle_add(&GtkLoop::drain, this);
  return true;
}

// One job per turn, with the next turn queued first: a job that opens a
// box turns the loop inside it, and the jobs behind it must not wait for the
// box to close.
int GtkLoop::drain(void* self) {
  auto* loop = static_cast<GtkLoop*>(self);
  Job job;
  bool more;
  {
    std::lock_guard lk(loop->mu_);
    if (loop->jobs_.empty()) {
      loop->idleQueued_ = false;
      return G_SOURCE_REMOVE;
    }
    job = std::move(loop->jobs_.front());
    loop->jobs_.pop_front();
    more = loop->idleQueued_ = !loop->jobs_.empty();
  }
  if (more) g_idle_add(&GtkLoop::drain, loop);
  // No exception may cross back into the toolkit.
  try {
    if (job.work) job.work();
  } catch (...) {
  }
  if (job.done) job.done->set_value(true);
  return G_SOURCE_REMOVE;
}

void GtkLoop::invoke(std::function<void()> work) {
  if (!initialised()) return;
  schedule({std::move(work), nullptr}, false);
}

bool GtkLoop::invokeAndWait(std::function<void()> work) {
  if (onGtkThread()) {
    work();
    return true;
  }
  auto done = std::make_shared<std::promise<bool>>();
  auto answered = done->get_future();
  if (!schedule({std::move(work), done}, true)) return false;
  return answered.get();
}

}  // namespace pemra::linux_backend
