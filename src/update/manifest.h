// The portal's version manifest for this program, and the comparison of
// version texts that decides whether it names a newer version.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "portal/portal_api.h"
#include "portal/portal_client.h"

namespace pemra {

struct UpdateManifest {
  std::string Platform;  // carried, not acted upon
  std::string Latest;
  std::string URL;
  std::string SHA256;     // hexadecimal, either letter case
  std::int64_t Size = 0;  // 0: not given
  std::string Notes;
  bool Force = false;  // carried, not acted upon
  std::string PublishedAt;
  // Unix seconds after which a signed manifest is refused; 0: not given.
  std::int64_t Expires = 0;
  // As served, Base64: the exact bytes of the signed manifest and the
  // signature over them; empty when the portal does not sign.
  std::string Signed;
  std::string Signature;

  bool operator==(const UpdateManifest&) const = default;
};

// Asks the portal at base (no token needed) for the newest version's manifest.
std::expected<UpdateManifest, std::string> fetchVersion(PortalClient& client,
                                                        const std::string& base,
                                                        ReplyNote* note = nullptr);

// The manifest fields of a JSON object, as fetchVersion reads them (the signed
// manifest's bytes are read by the same rules); an error when the text is no
// readable manifest. ok, when given, receives the reply's "ok" flag.
std::expected<UpdateManifest, std::string> parseManifest(std::string_view text, bool* ok = nullptr);

// The numbers of a version text: "v2.0.16" gives 2, 0, 16; "2.1-beta" gives 2, 1.
std::vector<std::int64_t> verParts(std::string_view text);
// True when version a is newer than version b (missing parts count as 0).
bool versionNewer(std::string_view a, std::string_view b);
// True for 1 to 32 bytes of dot-separated parts of 1 to 6 ASCII digits each,
// a text that is safe inside a file name.
bool validVersion(std::string_view text);

}  // namespace pemra
