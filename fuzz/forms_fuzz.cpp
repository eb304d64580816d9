// The "/save" form: url-encoded and multipart bodies, and the query. Any
// bytes are read without harm, and a form built from fuzzed names and
// values gives back the first value of the field asked for.
#include <fuzzer/FuzzedDataProvider.h>

#include "setup/forms.h"
#include "support/fuzz_support.h"
#include "util/utf.h"

using namespace pemra;

namespace {

// A name that a part header can carry: no quote, no line break, and not one
// that reads as a file part.
void partHeaderSafe(std::string& name) {
  std::erase_if(name, [](char c) { return c == '"' || c == '\r' || c == '\n'; });
  if (toLowerAscii(name).find("filename=") != std::string::npos) name.clear();
}

std::string percentEncode(std::string_view s, bool plusForBlank) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ' && plusForBlank) {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

void arbitrary(FuzzedDataProvider& in) {
  HttpRequest req;
  req.method = in.PickValueInArray({"POST", "GET", "PUT"});
  req.contentType = in.ConsumeRandomLengthString(96);
  req.query = in.ConsumeRandomLengthString(256);
  std::string name = in.ConsumeRandomLengthString(16);
  req.body = in.ConsumeRemainingBytesAsString();
  std::string v = formValue(req, name);
  auto fromQuery = queryField(req.query, name);
  if (!v.empty() && fromQuery && *fromQuery == v) return;
  if (req.method == "GET")
    fuzz::check(v == fromQuery.value_or(""), "a GET reads the query only", name);
}

void built(FuzzedDataProvider& in, bool multipart) {
  std::vector<std::pair<std::string, std::string>> fields;
  std::size_t n = in.ConsumeIntegralInRange<std::size_t>(1, 5);
  std::string boundary = "b" + percentEncode(in.ConsumeRandomLengthString(20), false);
  for (std::size_t i = 0; i < n; ++i) {
    std::string name = in.ConsumeRandomLengthString(12);
    std::string value = in.ConsumeRandomLengthString(64);
    if (multipart) {
      partHeaderSafe(name);
      if (value.find("\r\n--" + boundary) != std::string::npos) value.clear();
    }
    fields.emplace_back(name, value);
  }
  std::string name =
      in.PickValueInArray({0, 1}) ? fields[0].first : in.ConsumeRandomLengthString(12);
  if (multipart) partHeaderSafe(name);
  std::optional<std::string> want;
  for (auto& [k, v] : fields)
    if (k == name) {
      want = v;
      break;
    }

  HttpRequest req;
  req.method = "POST";
  if (multipart) {
    req.contentType = "multipart/form-data; boundary=" + boundary;
    for (auto& [k, v] : fields)
      req.body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + k +
                  "\"\r\n\r\n" + v + "\r\n";
    req.body += "--" + boundary + "--\r\n";
    auto got = multipartField(req.body, boundary, name);
    fuzz::check(got == want, "a multipart field reads back", req.body);
  } else {
    req.contentType = "application/x-www-form-urlencoded";
    for (auto& [k, v] : fields) {
      if (!req.body.empty()) req.body += '&';
      req.body += percentEncode(k, true) + "=" + percentEncode(v, true);
      auto decoded = urlDecode(percentEncode(v, in.ConsumeBool()));
      fuzz::check(decoded && *decoded == v, "percent decoding undoes encoding", v);
    }
    auto got = queryField(req.body, name);
    fuzz::check(got == want, "a url-encoded field reads back", req.body);
  }
  fuzz::check(formValue(req, name) == want.value_or(""), "the form value is the body's field",
              req.body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
      arbitrary(in);
      break;
    case 1:
      built(in, false);
      break;
    default:
      built(in, true);
      break;
  }
  return 0;
}
