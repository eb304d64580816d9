#include "update/trust.h"

#include <algorithm>
#include <array>

#include "build_settings.h"
#include "util/base64.h"
#include "util/format.h"

namespace pemra {
namespace {

// SEQUENCE { SEQUENCE { id-ecPublicKey, prime256v1 }, BIT STRING { 04 ... } }
constexpr std::array<unsigned char, 27> kSpkiPrefix = {
    0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01, 0x06,
    0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};

// One DER INTEGER at pos into 32 big-endian bytes; false when not minimal,
// negative or wider than the curve.
bool derInteger(std::string_view der, std::size_t& pos, unsigned char* out) {
  if (pos + 2 > der.size() || static_cast<unsigned char>(der[pos]) != 0x02) return false;
  std::size_t len = static_cast<unsigned char>(der[pos + 1]);
  pos += 2;
  if (len == 0 || len > 33 || pos + len > der.size()) return false;
  std::string_view v = der.substr(pos, len);
  pos += len;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(v[i]); };
  if (byte(0) & 0x80) return false;                                // negative
  if (len > 1 && byte(0) == 0 && !(byte(1) & 0x80)) return false;  // not minimal
  if (len == 33) {
    if (byte(0) != 0) return false;
    v.remove_prefix(1);
  }
  std::fill(out, out + 32, 0);
  std::copy(v.begin(), v.end(), out + (32 - v.size()));
  return true;
}

Judgement refused(Verdict v, std::string_view why) { return {v, {}, std::string(why)}; }

}  // namespace

UpdateTrust builtInUpdateTrust() { return {build::kUpdatePublicKey, build::kInstallerPublisher}; }

std::expected<platform::P256PublicKey, std::string> parsePublicKey(std::string_view base64Der) {
  auto der = base64Decode(base64Der);
  if (!der || der->size() != kSpkiPrefix.size() + 64 ||
      !std::equal(kSpkiPrefix.begin(), kSpkiPrefix.end(), der->begin(),
                  [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); }))
    return std::unexpected(std::string(kErrBadKey));
  platform::P256PublicKey key{};
  std::copy(der->begin() + kSpkiPrefix.size(), der->end(), key.begin());
  return key;
}

std::expected<platform::P256Signature, std::string> parseDerSignature(std::string_view der) {
  platform::P256Signature rs{};
  // A P-256 signature is at most 72 bytes, so its length is a single byte.
  if (der.size() < 8 || static_cast<unsigned char>(der[0]) != 0x30 ||
      static_cast<unsigned char>(der[1]) != der.size() - 2)
    return std::unexpected(std::string(kErrBadSignature));
  std::size_t pos = 2;
  if (!derInteger(der, pos, rs.data()) || !derInteger(der, pos, rs.data() + 32) ||
      pos != der.size())
    return std::unexpected(std::string(kErrBadSignature));
  return rs;
}

Judgement judgeManifest(const UpdateManifest& served, const UpdateTrust& trust,
                        platform::Signatures& sig, std::int64_t nowUnix, std::string_view running) {
  if (trust.publicKey.empty()) {
    return {versionNewer(served.Latest, running) ? Verdict::Offer : Verdict::NotNewer, served, {}};
  }
  if (served.Signed.empty() || served.Signature.empty())
    return refused(Verdict::Unverified, kErrUnsigned);
  auto key = parsePublicKey(trust.publicKey);
  if (!key) return refused(Verdict::Unverified, key.error());
  auto bytes = base64Decode(served.Signed);
  auto der = base64Decode(served.Signature);
  if (!bytes || !der) return refused(Verdict::Unverified, kErrBadSignature);
  auto rs = parseDerSignature(*der);
  if (!rs) return refused(Verdict::Unverified, rs.error());
  auto good = sig.verifyP256(*key, *bytes, *rs);
  if (!good) return refused(Verdict::Unverified, good.error());
  if (!*good) return refused(Verdict::Unverified, kErrBadSignature);

  auto m = parseManifest(*bytes);
  if (!m) return refused(Verdict::Unverified, m.error());
  if (m->Latest.empty()) return refused(Verdict::Unverified, "版本信息不完整");
  if (m->Expires <= 0) return refused(Verdict::Expired, kErrNoExpiry);
  if (nowUnix >= m->Expires) return refused(Verdict::Expired, kErrExpired);
  // Signed bytes never vouch for another signature inside them.
  m->Signed.clear();
  m->Signature.clear();
  return {versionNewer(m->Latest, running) ? Verdict::Offer : Verdict::NotNewer, *m, {}};
}

std::expected<void, std::string> installerTrusted(const UpdateTrust& trust,
                                                  platform::Signatures& sig,
                                                  const std::string& path) {
  if (trust.installerPublisher.empty()) return {};
  auto signer = sig.trustedSigner(path);
  if (!signer) return std::unexpected(format(kErrPublisher, signer.error()));
  if (*signer != trust.installerPublisher)
    return std::unexpected(format(kErrPublisher, "签名者是 " + *signer));
  return {};
}

}  // namespace pemra
