// The operating system's signature checks that an update relies on: an ECDSA
// P-256 signature over SHA-256 of some bytes (the signed manifest), and the
// publisher's signature on a program file (the downloaded installer).
// Keys and signatures cross this seam in fixed raw forms, so the parsing of
// their text forms stays in the portable core.
#pragma once

#include <array>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace pemra::platform {

// The public point's X then Y, 32 bytes each, big-endian.
using P256PublicKey = std::array<unsigned char, 64>;
// The signature's r then s, 32 bytes each, big-endian.
using P256Signature = std::array<unsigned char, 64>;

class Signatures {
 public:
  virtual ~Signatures() = default;
  // True when sig is key's signature over SHA-256 of message, false when it
  // is not; an error only when the system could not check at all.
  virtual std::expected<bool, std::string> verifyP256(const P256PublicKey& key,
                                                      std::string_view message,
                                                      const P256Signature& sig) = 0;
  // The signer's name (the common name of the certificate's subject) when
  // the file carries a publisher's signature that the system trusts; the
  // reason otherwise.
  virtual std::expected<std::string, std::string> trustedSigner(const std::string& path) = 0;
};

// The build's own system implementation (the test back end checks through it too).
std::unique_ptr<Signatures> makeNativeSignatures();

}  // namespace pemra::platform
