// What makes an update trusted beyond its digest, when the release asks for
// it: a manifest signed with the release's key (ECDSA P-256 over SHA-256 of
// the exact bytes served), fresh, and never older than the running version;
// and an installer whose publisher signature names the expected signer.
// Everything here decides; the platform's Signatures only does the crypto.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/signatures.h"
#include "update/manifest.h"

namespace pemra {

inline constexpr std::string_view kErrUnsigned = "版本信息没有签名，已拒绝";
inline constexpr std::string_view kErrBadSignature = "版本信息签名不对，已拒绝";
inline constexpr std::string_view kErrExpired = "版本信息已过期，已拒绝";
inline constexpr std::string_view kErrNoExpiry = "签名的版本信息没有有效期，已拒绝";
inline constexpr std::string_view kErrBadKey = "内置的更新公钥无效，无法验证";
inline constexpr std::string_view kErrPublisher = "安装包的发布者签名不对（%s），已拒绝";

// The build's settings: both empty means today's trust in the digest alone.
struct UpdateTrust {
  std::string publicKey;           // Base64 of the DER SubjectPublicKeyInfo of a P-256 key
  std::string installerPublisher;  // the code-signing certificate's common name
};

UpdateTrust builtInUpdateTrust();

// The raw point of a P-256 public key given as Base64 of its DER
// SubjectPublicKeyInfo (uncompressed point only).
std::expected<platform::P256PublicKey, std::string> parsePublicKey(std::string_view base64Der);

// r and s of a DER ECDSA signature (what `openssl dgst -sign` writes),
// strictly: minimal lengths, no trailing bytes, each value 1..32 bytes.
std::expected<platform::P256Signature, std::string> parseDerSignature(std::string_view der);

enum class Verdict {
  Offer,       // newer and trusted: offer it
  NotNewer,    // the running version or an older one: never installed
  Unverified,  // signature missing or wrong, or the signed bytes unreadable
  Expired,     // signed correctly, but past its expiry or without one
};

struct Judgement {
  Verdict verdict = Verdict::Unverified;
  UpdateManifest manifest;  // what to act on: the signed manifest when a key is set
  std::string error;        // the reason for Unverified and Expired
};

// The decision over a served manifest. Without a key the served fields are
// taken as they stand; with one only the signed bytes count, and the plain
// fields beside them (there for readers without a key) are ignored.
Judgement judgeManifest(const UpdateManifest& served, const UpdateTrust& trust,
                        platform::Signatures& sig, std::int64_t nowUnix, std::string_view running);

// True when the publisher check passes: no publisher set, or the file's
// trusted signer is exactly the expected name. The error names the reason.
std::expected<void, std::string> installerTrusted(const UpdateTrust& trust,
                                                  platform::Signatures& sig,
                                                  const std::string& path);

}  // namespace pemra
