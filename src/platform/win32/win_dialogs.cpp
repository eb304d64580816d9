// Message boxes. Implements: Dialogs::info, askYesNo (MessageBoxW).
#include "platform/win32/win_parts.h"

namespace pemra::win32 {
namespace {

class MessageBoxes : public platform::Dialogs {
 public:
  void info(const std::optional<std::string>& caption,
            const std::optional<std::string>& text) override {
    std::wstring c = caption ? wide(*caption) : L"", t = text ? wide(*text) : L"";
    MessageBoxW(nullptr, text ? t.c_str() : nullptr, caption ? c.c_str() : nullptr,
                MB_OK | MB_ICONINFORMATION);
  }
  bool askYesNo(const std::string& caption, const std::string& text, unsigned style) override {
    return MessageBoxW(nullptr, wide(text).c_str(), wide(caption).c_str(), style) == IDYES;
  }
};

}  // namespace

std::unique_ptr<platform::Dialogs> makeDialogs() { return std::make_unique<MessageBoxes>(); }

}  // namespace pemra::win32
