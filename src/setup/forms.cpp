#include "setup/forms.h"

#include <vector>

#include "util/utf.h"

namespace pemra {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "multipart/form-data; boundary=x" -> media type and the boundary parameter.
struct MediaType {
  std::string type;
  std::string boundary;
};

MediaType parseMediaType(std::string_view value) {
  MediaType m;
  auto semi = value.find(';');
  m.type = toLowerAscii(trimSpace(value.substr(0, semi)));
  while (semi != std::string_view::npos) {
    value.remove_prefix(semi + 1);
    semi = value.find(';');
    std::string param = trimSpace(value.substr(0, semi));
    auto eq = param.find('=');
    if (eq == std::string::npos || toLowerAscii(trimSpace(param.substr(0, eq))) != "boundary")
      continue;
    std::string v = trimSpace(param.substr(eq + 1));
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    m.boundary = v;
  }
  return m;
}

// The name="..." of a Content-Disposition line, and whether it names a file.
bool partName(std::string_view headers, std::string& name) {
  std::string lower = toLowerAscii(headers);
  auto cd = lower.find("content-disposition:");
  if (cd == std::string::npos) return false;
  auto end = lower.find("\r\n", cd);
  std::string line = lower.substr(cd, end == std::string::npos ? std::string::npos : end - cd);
  std::string orig(headers.substr(cd, line.size()));
  if (line.find("filename=") != std::string::npos) return false;
  auto pos = line.find("name=");
  while (pos != std::string::npos && pos > 0 && line[pos - 1] != ';' && line[pos - 1] != ' ')
    pos = line.find("name=", pos + 1);
  if (pos == std::string::npos) return false;
  std::string_view v = std::string_view(orig).substr(pos + 5);
  if (v.starts_with('"')) {
    auto close = v.find('"', 1);
    name = std::string(v.substr(1, close == std::string_view::npos ? v.npos : close - 1));
  } else {
    name = trimSpace(v.substr(0, v.find(';')));
  }
  return true;
}

}  // namespace

std::optional<std::string> urlDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%') {
      if (i + 2 >= s.size()) return std::nullopt;
      int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::optional<std::string> queryField(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    auto key = urlDecode(pair.substr(0, eq));
    auto value = urlDecode(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
    if (key && value && *key == name) return value;
  }
  return std::nullopt;
}

std::optional<std::string> multipartField(std::string_view body, std::string_view boundary,
                                          std::string_view name) {
  if (boundary.empty()) return std::nullopt;
  std::string delim = "--" + std::string(boundary);
  auto pos = body.find(delim);
  while (pos != std::string_view::npos) {
    std::size_t start = pos + delim.size();
    if (body.substr(start, 2) == "--") break;  // the closing delimiter
    auto headersEnd = body.find("\r\n\r\n", start);
    if (headersEnd == std::string_view::npos) break;
    auto next = body.find("\r\n" + delim, headersEnd + 4);
    if (next == std::string_view::npos) break;
    std::string partNameText;
    if (partName(body.substr(start, headersEnd - start), partNameText) && partNameText == name)
      return std::string(body.substr(headersEnd + 4, next - headersEnd - 4));
    pos = next + 2;
  }
  return std::nullopt;
}

std::string formValue(const HttpRequest& req, std::string_view name) {
  if (req.method == "POST" || req.method == "PUT" || req.method == "PATCH") {
    MediaType m = parseMediaType(req.contentType);
    std::optional<std::string> v;
    if (m.type == "application/x-www-form-urlencoded")
      v = queryField(req.body, name);
    else if (m.type == "multipart/form-data")
      v = multipartField(req.body, m.boundary, name);
    if (v) return *v;
  }
  return queryField(req.query, name).value_or("");
}

}  // namespace pemra
