// SHA-256 through the system's CNG primitives (BCrypt). Implements:
// Sha256::begin, Sha256Run::update, finish.
#include "platform/sha256.h"
#include "platform/win32/win_parts.h"
// After windows.h, which it needs.
#include <bcrypt.h>

#include "platform/win32/win_handles.h"

#include <algorithm>
#include <cstdio>

namespace pemra::win32 {
namespace {

std::string ntText(const char* step, NTSTATUS st) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08lX", static_cast<unsigned long>(st));
  return std::string("sha256: ") + step + " failed (" + buf + ")";
}

class BcryptRun : public platform::Sha256Run {
 public:
  BcryptRun(Algorithm alg, Hash hash) : alg_(std::move(alg)), hash_(std::move(hash)) {}

  void update(std::string_view bytes) override {
    // BCryptHashData takes a ULONG length; feed very large pieces in parts.
    while (status_ >= 0 && !bytes.empty()) {
      ULONG n = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1u << 30));
      status_ = BCryptHashData(hash_.get(),
                               reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), n, 0);
      bytes.remove_prefix(n);
    }
  }

  std::expected<platform::Sha256Digest, std::string> finish() override {
    if (status_ < 0) return std::unexpected(ntText("hash data", status_));
    platform::Sha256Digest d{};
    NTSTATUS st = BCryptFinishHash(hash_.get(), d.data(), static_cast<ULONG>(d.size()), 0);
    status_ = -1;  // a finished hash takes no more input
    if (st < 0) return std::unexpected(ntText("finish", st));
    return d;
  }

 private:
  Algorithm alg_;
  Hash hash_;  // made from alg_, so it goes first
  NTSTATUS status_ = 0;
};

class BcryptSha256 : public platform::Sha256 {
 public:
  std::expected<std::unique_ptr<platform::Sha256Run>, std::string> begin() override {
    BCRYPT_ALG_HANDLE rawAlg = nullptr;
    NTSTATUS st = BCryptOpenAlgorithmProvider(&rawAlg, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (st < 0) return std::unexpected(ntText("open provider", st));
    Algorithm alg(rawAlg);
    BCRYPT_HASH_HANDLE rawHash = nullptr;
    st = BCryptCreateHash(alg.get(), &rawHash, nullptr, 0, nullptr, 0, 0);
    if (st < 0) return std::unexpected(ntText("create hash", st));
    return std::make_unique<BcryptRun>(std::move(alg), Hash(rawHash));
  }
};

}  // namespace
}  // namespace pemra::win32

namespace pemra::platform {
std::unique_ptr<Sha256> makeNativeSha256() { return std::make_unique<win32::BcryptSha256>(); }
}  // namespace pemra::platform
