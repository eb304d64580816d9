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
  std::string scripts, styles = "'unsafe-hashes'";  // lets digests name style attributes too
  auto add = [&](std::string& to, std::string_view text) -> std::expected<void, std::string> {
    auto source = digestSource(sha, text);
    if (!source) return std::unexpected(source.error());
    if (!to.empty()) to += ' ';
    to += *source;
    return {};
  };
  for (auto text : code.scripts)
    if (auto ok = add(scripts, text); !ok) return std::unexpected(ok.error());
  for (auto text : code.styles)
    if (auto ok = add(styles, text); !ok) return std::unexpected(ok.error());
  for (auto text : code.styleAttributes)
    if (auto ok = add(styles, text); !ok) return std::unexpected(ok.error());
  return "default-src 'none'; script-src " + scripts + "; style-src " + styles +
         "; connect-src 'self'; " + kFramingAndForms;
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
