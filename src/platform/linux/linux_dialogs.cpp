// Message boxes. Implements: Dialogs::info, askYesNo. GTK message dialogs on
// the toolkit's thread (the caller waits until the box is closed). Where the
// toolkit cannot be used (no display, or its loop is not running and the caller
// is not its thread) boxes go to standard error and questions are answered No,
// which never starts anything unasked.
#include <gtk/gtk.h>

#include <cstdio>

#include "platform/linux/gtk_loop.h"
#include "platform/linux/linux_parts.h"

namespace pemra::linux_backend {
namespace {

// The Windows message-box bits the core passes.
constexpr unsigned kIconMask = 0xF0;
constexpr unsigned kIconError = 0x10;
constexpr unsigned kIconQuestion = 0x20;
constexpr unsigned kIconWarning = 0x30;
constexpr unsigned kDefaultSecond = 0x100;

GtkMessageType typeOf(unsigned style) {
  switch (style & kIconMask) {
    case kIconError:
      return GTK_MESSAGE_ERROR;
    case kIconQuestion:
      return GTK_MESSAGE_QUESTION;
    case kIconWarning:
      return GTK_MESSAGE_WARNING;
    default:
      return GTK_MESSAGE_INFO;
  }
}

int runBox(GtkMessageType type, GtkButtonsType buttons, const std::optional<std::string>& caption,
           const std::optional<std::string>& text, bool defaultNo) {
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, buttons, "%s",
                                          text.value_or("").c_str());
  gtk_window_set_title(GTK_WINDOW(box), caption.value_or("").c_str());
  markChinese(box);
  gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  if (defaultNo) gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_NO);
  int response = gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  while (gtk_events_pending()) gtk_main_iteration();
  return response;
}

// Runs a box where the toolkit can show it; false when it cannot.
bool onToolkit(const std::function<void()>& show) {
  GtkLoop& gtk = GtkLoop::instance();
  if (gtk.onGtkThread() || (!gtk.running() && gtk.initHere())) {
    show();
    return true;
  }
  return gtk.invokeAndWait(show);
}

class DesktopDialogs : public platform::Dialogs {
 public:
  void info(const std::optional<std::string>& caption,
            const std::optional<std::string>& text) override {
    bool shown = onToolkit([&] { runBox(GTK_MESSAGE_INFO, GTK_BUTTONS_OK, caption, text, false); });
    if (!shown)
      std::fprintf(stderr, "[%s] %s\n", caption.value_or("").c_str(), text.value_or("").c_str());
  }

  bool askYesNo(const std::string& caption, const std::string& text, unsigned style) override {
    int response = GTK_RESPONSE_NO;
    bool shown = onToolkit([&] {
      response = runBox(typeOf(style), GTK_BUTTONS_YES_NO, caption, text, style & kDefaultSecond);
    });
    if (!shown) {
      std::fprintf(stderr, "[%s] %s (No)\n", caption.c_str(), text.c_str());
      return false;
    }
    return response == GTK_RESPONSE_YES;
  }
};

}  // namespace

std::unique_ptr<platform::Dialogs> makeDialogs() { return std::make_unique<DesktopDialogs>(); }

}  // namespace pemra::linux_backend
