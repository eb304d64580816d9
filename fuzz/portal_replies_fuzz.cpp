// The portal's replies, every decoder on the same bytes: the three lists, the
// token check and the version reply (the last two through the client, with
// the bytes as the body of a 200 reply).
#include "portal/json_read.h"
#include "portal/portal_api.h"
#include "support/fuzz_support.h"
#include "update/manifest.h"
#include "util/utf.h"

using namespace pemra;

namespace {

template <class Records, class Decode>
void decodeTwice(std::string_view body, bool isJson, Decode decode, const char* what) {
  auto first = decode(body);
  auto second = decode(body);
  fuzz::check(first.has_value() == second.has_value() && (!first || *first == *second),
              "decoding is deterministic", what);
  if (first) fuzz::check(isJson, "only valid JSON decodes", what);
}

void checkText(const std::string& s, const char* what) {
  fuzz::check(isValidUtf8(s), "decoded text is valid UTF-8", what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body = fuzz::bytesOf(data, size);
  bool isJson = !jsonread::parse(body).is_discarded();
  decodeTwice<std::vector<Item>>(body, isJson, decodeItems, "pending items");
  decodeTwice<std::vector<Notice>>(body, isJson, decodeNotices, "notices");
  decodeTwice<std::vector<News>>(body, isJson, decodeNews, "news");
  if (auto items = decodeItems(body))
    for (const Item& i : *items)
      for (const auto* s : {&i.SN, &i.Title, &i.URL, &i.Applicant, &i.SourceName})
        checkText(*s, "pending item");
  if (auto notices = decodeNotices(body))
    for (const Notice& n : *notices)
      for (const auto* s : {&n.Title, &n.DeptName, &n.URL}) checkText(*s, "notice");

  auto& f = fuzz::FuzzEnv::get();
  f.https.reply(200, std::string(body));
  auto identity = pingToken(f.client, f.links.portalBase, "token");
  if (identity) {
    fuzz::check(isJson, "only valid JSON confirms a token");
    checkText(*identity, "identity");
  }
  auto manifest = fetchVersion(f.client, f.links.portalBase);
  if (manifest) {
    fuzz::check(isJson, "only valid JSON is a version reply");
    fuzz::check(!manifest->Latest.empty(), "a version reply names its version");
  }
  return 0;
}
