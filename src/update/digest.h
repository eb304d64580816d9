// SHA-256 digests as the update pipeline compares them: 64 lower-case
// hexadecimal digits against an expected text of either letter case.
#pragma once

#include <string>
#include <string_view>

#include "platform/sha256.h"

namespace pemra {

std::string hexDigest(const platform::Sha256Digest& d);

// True when both are the same digest without regard to letter case; an empty
// expected text never matches.
bool sameDigest(std::string_view actualHex, std::string_view expected);

// True when the file's SHA-256 (hashed through sha) equals expected without
// regard to letter case; false for an empty expected digest, an unreadable
// file or a failed hash.
bool fileSHAOK(platform::Sha256& sha, const std::string& path, std::string_view expected);

}  // namespace pemra
