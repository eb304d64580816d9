#include "update/manifest.h"

#include <algorithm>

#include "context/version.h"
#include "portal/json_read.h"
#include "portal/url.h"
#include "util/utf.h"

namespace pemra {

using jsonread::Json;

std::expected<UpdateManifest, std::string> fetchVersion(PortalClient& client,
                                                        const std::string& base, ReplyNote* note) {
  std::string url =
      base + "/portal/api/app/version?platform=tray&current=" + queryEscape(appVersion);
  auto reply = client.get(url, {{"Accept", "application/json"}}, client.versionCap);
  fillReplyNote(note, reply ? &*reply : nullptr);
  if (!reply) return std::unexpected(reply.error());
  // The status is not looked at: a valid reply counts whatever it says.
  bool ok = false;
  auto m = parseManifest(reply->body, &ok);
  if (!m) return m;
  if (!ok) return std::unexpected("服务没有返回版本信息");
  if (m->Latest.empty()) return std::unexpected("版本信息不完整");
  return m;
}

std::expected<UpdateManifest, std::string> parseManifest(std::string_view text, bool* okOut) {
  Json doc = jsonread::parse(text);
  if (doc.is_discarded()) return std::unexpected("版本信息无法解析");
  jsonread::Reader r;
  bool ok = false;
  UpdateManifest m;
  r.object(doc, [&](const std::string& k, const Json& f) {
    if (k == "ok")
      r.flag(f, ok);
    else if (k == "platform")
      r.text(f, m.Platform);
    else if (k == "latest")
      r.text(f, m.Latest);
    else if (k == "url")
      r.text(f, m.URL);
    else if (k == "sha256")
      r.text(f, m.SHA256);
    else if (k == "size")
      r.int64(f, m.Size);
    else if (k == "notes")
      r.text(f, m.Notes);
    else if (k == "force")
      r.flag(f, m.Force);
    else if (k == "publishedat")
      r.text(f, m.PublishedAt);
    else if (k == "expires")
      r.int64(f, m.Expires);
    else if (k == "signed")
      r.text(f, m.Signed);
    else if (k == "signature")
      r.text(f, m.Signature);
  });
  if (r.failed) return std::unexpected("版本信息无法解析");
  if (okOut) *okOut = ok;
  return m;
}

std::vector<std::int64_t> verParts(std::string_view text) {
  std::string s = trimSpace(text);
  std::string_view v = s;
  if (v.starts_with('v')) v.remove_prefix(1);
  std::vector<std::int64_t> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = v.find('.', start);
    std::string_view part = v.substr(start, dot == std::string_view::npos ? v.npos : dot - start);
    // Wraps like the integer it is read into; no real version comes near.
    std::uint64_t n = 0;
    for (char c : part) {
      if (c < '0' || c > '9') break;
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    parts.push_back(static_cast<std::int64_t>(n));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

bool versionNewer(std::string_view a, std::string_view b) {
  std::vector<std::int64_t> pa = verParts(a), pb = verParts(b);
  for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    std::int64_t x = i < pa.size() ? pa[i] : 0, y = i < pb.size() ? pb[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

bool validVersion(std::string_view text) {
  if (text.empty() || text.size() > 32) return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = text.find('.', start);
    std::string_view part =
        text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
    if (part.empty() || part.size() > 6) return false;
    for (char c : part)
      if (c < '0' || c > '9') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace pemra
