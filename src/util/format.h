// printf-style formatting for log lines and user texts. Understands the
// placeholders the program's texts use: %s (text), %d (integer), %v (a value's
// default text form: "true"/"false" for flags, the digits of a number), %.2f,
// %x and %%. A placeholder without an argument is written as it stands.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace pemra {

// A text that a log entry writes as it stands, line feeds included: only for
// text the program made itself, such as a stack trace.
struct Verbatim {
  std::string text;
};

class FmtArg {
 public:
  FmtArg(Verbatim v) : v_(std::move(v.text)), verbatim_(true) {}
  FmtArg(std::string_view s) : v_(std::string(s)) {}
  FmtArg(const std::string& s) : v_(s) {}
  FmtArg(const char* s) : v_(std::string(s ? s : "")) {}
  FmtArg(bool b) : v_(b) {}
  FmtArg(double d) : v_(d) {}
  FmtArg(float d) : v_(static_cast<double>(d)) {}
  template <typename T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) FmtArg(T i)
      : v_(static_cast<std::int64_t>(i)) {}

  std::string text() const;  // the %v form
  std::int64_t integer() const;
  double number() const;
  bool verbatim() const { return verbatim_; }

 private:
  std::variant<std::string, std::int64_t, double, bool> v_;
  bool verbatim_ = false;
};

std::string formatArgs(std::string_view format, std::initializer_list<FmtArg> args);

// The same for a log entry: the text of every argument but a Verbatim one has
// its line breaks and other controls escaped (escapeControls), so that an
// argument from outside cannot forge an entry. The format is the program's own.
std::string formatLogArgs(std::string_view format, std::initializer_list<FmtArg> args);

template <typename... Args>
std::string format(std::string_view fmt, const Args&... args) {
  return formatArgs(fmt, {FmtArg(args)...});
}

}  // namespace pemra
