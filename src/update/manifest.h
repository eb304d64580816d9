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

  bool operator==(const UpdateManifest&) const = default;
};

// Asks the portal at base (no token needed) for the newest version's manifest.
std::expected<UpdateManifest, std::string> fetchVersion(PortalClient& client,
                                                        const std::string& base,
                                                        ReplyNote* note = nullptr);

// The numbers of a version text: "v2.0.16" gives 2, 0, 16; "2.1-beta" gives 2, 1.
std::vector<std::int64_t> verParts(std::string_view text);
// True when version a is newer than version b (missing parts count as 0).
bool versionNewer(std::string_view a, std::string_view b);
// True for 1 to 32 bytes of dot-separated parts of 1 to 6 ASCII digits each,
// a text that is safe inside a file name.
bool validVersion(std::string_view text);

}  // namespace pemra
