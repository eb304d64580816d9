// The signed manifest's parsing, as an attacker who controls the portal's
// reply would feed it: the DER signature reader accepts only the one minimal
// encoding of a pair (it re-encodes to the same bytes), and the judgement over
// any signed bytes (with a verifier that accepts everything, so parsing is
// reached) offers only a newer version whose expiry lies ahead.
#include <fuzzer/FuzzedDataProvider.h>

#include "support/fuzz_support.h"
#include "update/trust.h"
#include "util/base64.h"

using namespace pemra;

namespace {

// An accepting verifier: the crypto itself is the system's, not fuzzed here.
class AcceptAll : public platform::Signatures {
 public:
  std::expected<bool, std::string> verifyP256(const platform::P256PublicKey&, std::string_view,
                                              const platform::P256Signature&) override {
    return true;
  }
  std::expected<std::string, std::string> trustedSigner(const std::string&) override {
    return std::unexpected("none");
  }
};

std::string derInt(const unsigned char* v) {
  std::size_t i = 0;
  while (i < 31 && v[i] == 0) ++i;
  std::string out;
  if (v[i] & 0x80) out += '\0';
  out.append(reinterpret_cast<const char*>(v + i), 32 - i);
  return std::string("\x02") + static_cast<char>(out.size()) + out;
}

// A P-256 SubjectPublicKeyInfo prefix followed by any 64 bytes parses.
std::string someKey() {
  static const unsigned char prefix[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48,
                                         0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                         0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};
  std::string der(reinterpret_cast<const char*>(prefix), sizeof prefix);
  der.append(64, '\x5a');
  return base64Encode(der);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::string der = in.ConsumeRandomLengthString(80);
  if (auto rs = parseDerSignature(der)) {
    std::string body = derInt(rs->data()) + derInt(rs->data() + 32);
    std::string again = std::string("\x30") + static_cast<char>(body.size()) + body;
    fuzz::check(again == der, "a parsed signature has exactly one encoding", der);
  }

  const std::int64_t now = 1'800'000'000;
  std::string bytes = in.ConsumeRemainingBytesAsString();
  UpdateManifest served;
  served.Signed = base64Encode(bytes);
  served.Signature = base64Encode(std::string("\x30\x06\x02\x01\x01\x02\x01\x01", 8));
  AcceptAll sig;
  Judgement j = judgeManifest(served, {someKey(), ""}, sig, now, "2.0.16");
  if (j.verdict == Verdict::Offer) {
    fuzz::check(j.manifest.Expires > now, "an offered manifest has not expired", bytes);
    fuzz::check(versionNewer(j.manifest.Latest, "2.0.16"), "an offer is newer", bytes);
    fuzz::check(j.manifest.Signed.empty() && j.manifest.Signature.empty(),
                "signed bytes carry no signature onward", bytes);
  } else if (j.verdict == Verdict::Unverified || j.verdict == Verdict::Expired) {
    fuzz::check(!j.error.empty(), "a refusal says why", bytes);
  }
  return 0;
}
