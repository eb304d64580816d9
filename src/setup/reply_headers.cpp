#include "setup/reply_headers.h"

#include "setup/setup_page.h"
#include "util/base64.h"

namespace pemra {
namespace {

// What holds without any digest; also the end of the full policy.
constexpr const char* kFramingAndForms =
    "form-action 'self'; base-uri 'none'; frame-ancestors 'none'";

std::expected<std::string, std::string> fullPolicy(platform::Sha256& sha) {
  PageInlineCode code = pageInlineCode();
  // 'unsafe-hashes' lets digests name style attributes too, nothing more.
  std::string scripts = "script-src", styles = "style-src 'unsafe-hashes'";
  for (auto [to, texts] : {std::pair{&scripts, &code.scripts},
                           {&styles, &code.styles},
                           {&styles, &code.styleAttributes}}) {
    for (auto text : *texts) {
      auto source = digestSource(sha, text);
      if (!source) return std::unexpected(source.error());
      *to += ' ' + *source;
    }
  }
  return "default-src 'none'; " + scripts + "; " + styles + "; connect-src 'self'; " +
         kFramingAndForms;
}

}  // namespace

std::expected<std::string, std::string> digestSource(platform::Sha256& sha, std::string_view text) {
  auto run = sha.begin();
  if (!run) return std::unexpected(run.error());
  (*run)->update(text);
  auto digest = (*run)->finish();
  if (!digest) return std::unexpected(digest.error());
  std::string_view bytes(reinterpret_cast<const char*>(digest->data()), digest->size());
  return "'sha256-" + base64Encode(bytes) + "'";
}

HttpHeaders replyHeaders(platform::Sha256& sha) {
  auto policy = fullPolicy(sha);
  return {{"X-Content-Type-Options", "nosniff"},
          {"X-Frame-Options", "DENY"},
          {"Content-Security-Policy", policy ? *policy : std::string(kFramingAndForms)}};
}

}  // namespace pemra
