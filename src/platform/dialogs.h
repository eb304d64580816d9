// Modal message boxes. Each blocks only the calling task.
#pragma once

#include <optional>
#include <string>

namespace pemra::platform {

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // An information box with one OK button; an absent text is passed as absent.
  virtual void info(const std::optional<std::string>& caption,
                    const std::optional<std::string>& text) = 0;
  // A question with Yes and No; `style` is the Windows message-box type bits.
  // True only when the user chose Yes.
  virtual bool askYesNo(const std::string& caption, const std::string& text, unsigned style) = 0;
};

}  // namespace pemra::platform
