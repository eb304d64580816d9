#include <cstdio>

#include "platform/linux/linux_parts.h"

namespace pemra::linux_backend {
namespace {

// Until the desktop back end shows real dialogs, boxes go to standard error
// and questions are answered No, which never starts anything unasked.
class StderrDialogs : public platform::Dialogs {
 public:
  void info(const std::optional<std::string>& caption,
            const std::optional<std::string>& text) override {
    std::fprintf(stderr, "[%s] %s\n", caption.value_or("").c_str(), text.value_or("").c_str());
  }
  bool askYesNo(const std::string& caption, const std::string& text, unsigned) override {
    std::fprintf(stderr, "[%s] %s (No)\n", caption.c_str(), text.c_str());
    return false;
  }
};

}  // namespace

std::unique_ptr<platform::Dialogs> makeDialogs() { return std::make_unique<StderrDialogs>(); }

}  // namespace pemra::linux_backend
