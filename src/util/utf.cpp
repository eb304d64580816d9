#include "util/utf.h"

#include <cstdint>
#include <cstdio>

namespace pemra {
namespace {

// Decodes one code point at s[i]; returns its length, or 0 when ill-formed.
std::size_t decodeOne(std::string_view s, std::size_t i, char32_t& cp) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char c = b(0);
  std::size_t left = s.size() - i;
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  auto cont = [&](std::size_t k) { return k < left && (b(k) & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF && cont(1)) {
    cp = ((c & 0x1F) << 6) | (b(1) & 0x3F);
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2)) {
    cp = ((c & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    cp = ((c & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    if (cp < 0x10000 || cp > 0x10FFFF) return 0;
    return 4;
  }
  return 0;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

template <typename F>
void forEachCodePoint(std::string_view s, F&& f) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    std::size_t n = decodeOne(s, i, cp);
    if (n == 0) {
      cp = 0xFFFD;
      n = 1;
    }
    if (!f(cp, i, n)) return;
    i += n;
  }
}

}  // namespace

bool isValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    std::size_t n = decodeOne(s, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string sanitizeUtf8(std::string_view s) {
  if (isValidUtf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  forEachCodePoint(s, [&](char32_t cp, std::size_t, std::size_t) {
    appendUtf8(out, cp);
    return true;
  });
  return out;
}

std::u16string utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  forEachCodePoint(s, [&](char32_t cp, std::size_t, std::size_t) {
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    return true;
  });
  return out;
}

std::string utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size() * 3);
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    appendUtf8(out, cp);
  }
  return out;
}

std::size_t codePointCount(std::string_view s) {
  std::size_t n = 0;
  forEachCodePoint(s, [&](char32_t, std::size_t, std::size_t) {
    ++n;
    return true;
  });
  return n;
}

std::string runeCut(std::string_view s, std::size_t n) {
  if (codePointCount(s) <= n) return std::string(s);
  std::string out;
  std::size_t kept = 0;
  forEachCodePoint(s, [&](char32_t cp, std::size_t, std::size_t) {
    if (kept + 1 >= n) return false;
    appendUtf8(out, cp);
    ++kept;
    return true;
  });
  return out + "\u2026";
}

std::string_view cutAtCodePoint(std::string_view s, std::size_t maxBytes) {
  if (s.size() <= maxBytes) return s;
  std::size_t end = 0;
  forEachCodePoint(s, [&](char32_t, std::size_t i, std::size_t n) {
    if (i + n > maxBytes) return false;
    end = i + n;
    return true;
  });
  return s.substr(0, end);
}

namespace {

bool isLineBreak(char32_t cp) {
  return cp == '\n' || cp == '\r' || cp == '\v' || cp == '\f' || cp == 0x85 || cp == 0x2028 ||
         cp == 0x2029;
}

bool isBidiControl(char32_t cp) {
  return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0x200E ||
         cp == 0x200F || cp == 0x061C;
}

bool isControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// U+0000 is left to the drawing, which skips a text that holds it.
bool isDroppedControl(char32_t cp) { return cp != 0 && isControl(cp); }

std::string displayText(std::string_view s, bool lines) {
  std::string out;
  out.reserve(s.size());
  bool afterCR = false;
  forEachCodePoint(s, [&](char32_t cp, std::size_t, std::size_t) {
    bool lf = cp == '\n' && afterCR;  // the second half of CR LF is no break of its own
    afterCR = cp == '\r';
    if (lf) return true;
    if (isLineBreak(cp)) {
      out += lines ? '\n' : ' ';
    } else if (cp == '\t') {
      out += ' ';
    } else if (!isDroppedControl(cp) && !isBidiControl(cp)) {
      appendUtf8(out, cp);
    }
    return true;
  });
  return out;
}

}  // namespace

std::string displayLine(std::string_view s) { return displayText(s, false); }
std::string displayLines(std::string_view s) { return displayText(s, true); }

std::string escapeControls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    std::size_t n = decodeOne(s, i, cp);
    if (n == 0) {  // kept as it is: the log holds the bytes it was given
      out += s[i++];
      continue;
    }
    if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (isControl(cp) || isBidiControl(cp) || cp == 0x2028 || cp == 0x2029) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
      out += buf;
    } else {
      out.append(s.substr(i, n));
    }
    i += n;
  }
  return out;
}

std::string trimSpace(std::string_view s) {
  auto isSpace = [](std::string_view t, std::size_t& len, bool fromEnd) {
    static constexpr std::string_view kWide[] = {"\u00a0", "\u3000", "\u2028", "\u2029",
                                                 "\u0085", "\u1680", "\u202f", "\u205f"};
    if (t.empty()) return false;
    char c = fromEnd ? t.back() : t.front();
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      len = 1;
      return true;
    }
    for (auto w : kWide) {
      if (fromEnd ? t.ends_with(w) : t.starts_with(w)) {
        len = w.size();
        return true;
      }
    }
    // U+2000..U+200A
    if (t.size() >= 3) {
      std::string_view e = fromEnd ? t.substr(t.size() - 3) : t.substr(0, 3);
      if (e[0] == '\xe2' && e[1] == '\x80' && static_cast<unsigned char>(e[2]) >= 0x80 &&
          static_cast<unsigned char>(e[2]) <= 0x8a) {
        len = 3;
        return true;
      }
    }
    return false;
  };
  std::size_t len = 0;
  while (isSpace(s, len, false)) s.remove_prefix(len);
  while (isSpace(s, len, true)) s.remove_suffix(len);
  return std::string(s);
}

std::string toLowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace pemra
