// Signature checks through OpenSSL. Implements: Signatures::verifyP256 (EVP
// over a key built from the raw point); trustedSigner answers that this
// system has no publisher signatures for programs (installers never run here).
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include "platform/linux/linux_parts.h"
#include "platform/signatures.h"
#include "util/scope_exit.h"

namespace pemra::linux_backend {
namespace {

// The key as OpenSSL holds it, or null.
EVP_PKEY* p256Key(const platform::P256PublicKey& xy) {
  unsigned char point[65];
  point[0] = 0x04;  // uncompressed
  std::copy(xy.begin(), xy.end(), point + 1);
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  if (!bld) return nullptr;
  ScopeExit freeBld([&] { OSSL_PARAM_BLD_free(bld); });
  if (OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) != 1 ||
      OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point) != 1)
    return nullptr;
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  if (!params) return nullptr;
  ScopeExit freeParams([&] { OSSL_PARAM_free(params); });
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  if (!ctx) return nullptr;
  ScopeExit freeCtx([&] { EVP_PKEY_CTX_free(ctx); });
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_fromdata_init(ctx) != 1 ||
      EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) != 1)
    return nullptr;
  return key;
}

// r and s as the DER that EVP verification takes; empty on failure.
std::string derSignature(const platform::P256Signature& rs) {
  ECDSA_SIG* sig = ECDSA_SIG_new();
  if (!sig) return {};
  ScopeExit freeSig([&] { ECDSA_SIG_free(sig); });
  BIGNUM* r = BN_bin2bn(rs.data(), 32, nullptr);
  BIGNUM* s = BN_bin2bn(rs.data() + 32, 32, nullptr);
  if (!r || !s || ECDSA_SIG_set0(sig, r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return {};
  }
  unsigned char* der = nullptr;
  int n = i2d_ECDSA_SIG(sig, &der);
  if (n <= 0) return {};
  std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
  OPENSSL_free(der);
  return out;
}

class EvpSignatures : public platform::Signatures {
 public:
  std::expected<bool, std::string> verifyP256(const platform::P256PublicKey& xy,
                                              std::string_view message,
                                              const platform::P256Signature& rs) override {
    EVP_PKEY* key = p256Key(xy);
    // A point off the curve is no key: nothing can be signed with it.
    if (!key) return false;
    ScopeExit freeKey([&] { EVP_PKEY_free(key); });
    std::string der = derSignature(rs);
    if (der.empty()) return std::unexpected("signature: out of memory");
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    if (!md) return std::unexpected("signature: out of memory");
    ScopeExit freeMd([&] { EVP_MD_CTX_free(md); });
    if (EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, key) != 1)
      return std::unexpected("signature: init failed");
    int ok =
        EVP_DigestVerify(md, reinterpret_cast<const unsigned char*>(der.data()), der.size(),
                         reinterpret_cast<const unsigned char*>(message.data()), message.size());
    return ok == 1;
  }

  std::expected<std::string, std::string> trustedSigner(const std::string&) override {
    return std::unexpected("这个系统不检查安装包的发布者签名");
  }
};

}  // namespace
}  // namespace pemra::linux_backend

namespace pemra::platform {
std::unique_ptr<Signatures> makeNativeSignatures() {
  return std::make_unique<linux_backend::EvpSignatures>();
}
}  // namespace pemra::platform
