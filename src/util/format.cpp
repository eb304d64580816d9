#include "util/format.h"

#include <cinttypes>
#include <cstdio>

#include "util/utf.h"

namespace pemra {

std::string FmtArg::text() const {
  if (auto s = std::get_if<std::string>(&v_)) return *s;
  if (auto i = std::get_if<std::int64_t>(&v_)) return std::to_string(*i);
  if (auto b = std::get_if<bool>(&v_)) return *b ? "true" : "false";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", std::get<double>(v_));
  return buf;
}

std::int64_t FmtArg::integer() const {
  if (auto i = std::get_if<std::int64_t>(&v_)) return *i;
  if (auto d = std::get_if<double>(&v_)) return static_cast<std::int64_t>(*d);
  if (auto b = std::get_if<bool>(&v_)) return *b ? 1 : 0;
  return 0;
}

double FmtArg::number() const {
  if (auto d = std::get_if<double>(&v_)) return *d;
  if (auto i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
  return 0;
}

namespace {

std::string formatWith(std::string_view f, std::initializer_list<FmtArg> args, bool forLog) {
  std::string out;
  out.reserve(f.size() + 16 * args.size());
  auto next = args.begin();
  for (std::size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    if (c != '%' || i + 1 >= f.size()) {
      out += c;
      continue;
    }
    std::string_view rest = f.substr(i + 1);
    if (rest[0] == '%') {
      out += '%';
      ++i;
      continue;
    }
    std::size_t len = 0;
    char conv = 0;
    if (rest.starts_with(".2f")) {
      len = 3, conv = 'f';
    } else if (rest[0] == 's' || rest[0] == 'd' || rest[0] == 'v' || rest[0] == 'x') {
      len = 1, conv = rest[0];
    }
    if (conv == 0 || next == args.end()) {
      out += c;
      continue;
    }
    const FmtArg& a = *next++;
    char buf[64];
    switch (conv) {
      case 'd':
        out += std::to_string(a.integer());
        break;
      case 'x':
        std::snprintf(buf, sizeof buf, "%" PRIx64, static_cast<std::uint64_t>(a.integer()));
        out += buf;
        break;
      case 'f':
        std::snprintf(buf, sizeof buf, "%.2f", a.number());
        out += buf;
        break;
      default:
        out += forLog && !a.verbatim() ? escapeControls(a.text()) : a.text();
    }
    i += len;
  }
  return out;
}

}  // namespace

std::string formatArgs(std::string_view f, std::initializer_list<FmtArg> args) {
  return formatWith(f, args, false);
}

std::string formatLogArgs(std::string_view f, std::initializer_list<FmtArg> args) {
  return formatWith(f, args, true);
}

}  // namespace pemra
