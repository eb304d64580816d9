// SHA-256 through OpenSSL's EVP digest interface. Implements: Sha256::begin,
// Sha256Run::update, finish.
#include <openssl/evp.h>

#include "platform/linux/linux_parts.h"
#include "platform/sha256.h"

namespace pemra::linux_backend {
namespace {

class EvpRun : public platform::Sha256Run {
 public:
  explicit EvpRun(EVP_MD_CTX* ctx) : ctx_(ctx) {}
  ~EvpRun() override { EVP_MD_CTX_free(ctx_); }
  EvpRun(const EvpRun&) = delete;
  EvpRun& operator=(const EvpRun&) = delete;

  void update(std::string_view bytes) override {
    if (ok_ && !bytes.empty()) ok_ = EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()) == 1;
  }

  std::expected<platform::Sha256Digest, std::string> finish() override {
    platform::Sha256Digest d{};
    unsigned int len = 0;
    if (!ok_ || EVP_DigestFinal_ex(ctx_, d.data(), &len) != 1 || len != d.size())
      return std::unexpected("sha256: digest failed");
    ok_ = false;  // a finished context takes no more input
    return d;
  }

 private:
  EVP_MD_CTX* ctx_;
  bool ok_ = true;
};

class EvpSha256 : public platform::Sha256 {
 public:
  std::expected<std::unique_ptr<platform::Sha256Run>, std::string> begin() override {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx) return std::unexpected("sha256: out of memory");
    if (EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
      EVP_MD_CTX_free(ctx);
      return std::unexpected("sha256: init failed");
    }
    return std::make_unique<EvpRun>(ctx);
  }
};

}  // namespace
}  // namespace pemra::linux_backend

namespace pemra::platform {
std::unique_ptr<Sha256> makeNativeSha256() { return std::make_unique<linux_backend::EvpSha256>(); }
}  // namespace pemra::platform
