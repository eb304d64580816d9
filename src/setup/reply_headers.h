// The headers every reply of the settings server carries: no other site may
// frame the page (so no click on it can be stolen), no reply is read as a
// type other than its own, and the page runs only its own inline script and
// style, each allowed by its digest.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "net/http_types.h"
#include "platform/sha256.h"

namespace pemra {

// The content policy allows the pages' inline code (pageInlineCode) by
// SHA-256 digest. Should digesting fail, the policy keeps to the parts that
// need no digest (no framing, no base, forms to the server only), so the
// page still works.
HttpHeaders replyHeaders(platform::Sha256& sha);

// One source of a content policy: 'sha256-' and the Base64 of text's digest.
std::expected<std::string, std::string> digestSource(platform::Sha256& sha, std::string_view text);

}  // namespace pemra
