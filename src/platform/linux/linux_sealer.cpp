// Sealing for this account. Implements: Sealer::call (AES-256-GCM under a
// random per-user key kept outside the config folder).
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/linux/linux_parts.h"

namespace pemra::linux_backend {
namespace {

constexpr std::size_t kKeyLen = 32, kNonceLen = 12, kTagLen = 16;
constexpr char kAad[] = "pemra token v1";

// The key lives beside the user's other private data, never in the config
// folder, so a copied config.json cannot be opened by another account.
std::string keyPath() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base;
  if (data && *data) {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home ? home : ".") + "/.local/share";
  }
  return base + "/pemra/token.key";
}

std::expected<std::string, std::string> readKey(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected("open " + path + ": " + std::strerror(errno));
  std::string key(kKeyLen, '\0');
  ssize_t n = ::read(fd, key.data(), kKeyLen);
  ::close(fd);
  if (n != static_cast<ssize_t>(kKeyLen)) return std::unexpected("read " + path + ": bad key");
  return key;
}

std::expected<std::string, std::string> readOrCreateKey() {
  std::string path = keyPath();
  if (auto key = readKey(path)) return key;
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::path(path).parent_path();
  std::filesystem::create_directories(dir, ec);
  ::chmod(dir.c_str(), 0700);
  std::string key(kKeyLen, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeyLen) != 1)
    return std::unexpected("no random bytes");
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return readKey(path);  // another process made it first
    return std::unexpected("create " + path + ": " + std::strerror(errno));
  }
  bool ok = ::write(fd, key.data(), kKeyLen) == static_cast<ssize_t>(kKeyLen) && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok) return std::unexpected("write " + path + ": failed");
  return key;
}

using Ctx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::expected<std::string, std::string> gcm(bool seal, const std::string& key,
                                            std::string_view in) {
  auto u = [](auto* p) { return reinterpret_cast<unsigned char*>(p); };
  auto cu = [](const auto* p) { return reinterpret_cast<const unsigned char*>(p); };
  Ctx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!ctx) return std::unexpected("cipher unavailable");
  std::string nonce(kNonceLen, '\0');
  std::string_view body = in;
  if (seal) {
    if (RAND_bytes(u(nonce.data()), kNonceLen) != 1) return std::unexpected("no random bytes");
  } else {
    if (in.size() < kNonceLen + kTagLen) return std::unexpected("sealed data too short");
    nonce = std::string(in.substr(0, kNonceLen));
    body = in.substr(kNonceLen, in.size() - kNonceLen - kTagLen);
  }
  int ok = seal ? EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, cu(key.data()),
                                     cu(nonce.data()))
                : EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, cu(key.data()),
                                     cu(nonce.data()));
  int len = 0;
  std::string out(body.size() + 16, '\0');
  auto update = seal ? EVP_EncryptUpdate : EVP_DecryptUpdate;
  ok = ok && update(ctx.get(), nullptr, &len, cu(kAad), sizeof kAad - 1);
  ok = ok && update(ctx.get(), u(out.data()), &len, cu(body.data()), static_cast<int>(body.size()));
  int total = len;
  if (!seal) {
    std::string tag(in.substr(in.size() - kTagLen));
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLen, tag.data());
    if (!ok || EVP_DecryptFinal_ex(ctx.get(), u(out.data()) + total, &len) != 1)
      return std::unexpected("the data cannot be opened with this account's key");
    total += len;
    out.resize(static_cast<std::size_t>(total));
    return out;
  }
  ok = ok && EVP_EncryptFinal_ex(ctx.get(), u(out.data()) + total, &len);
  total += len;
  std::string tag(kTagLen, '\0');
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLen, tag.data());
  if (!ok) return std::unexpected("sealing failed");
  out.resize(static_cast<std::size_t>(total));
  return nonce + out + tag;
}

class KeyFileSealer : public platform::Sealer {
 public:
  std::expected<std::string, std::string> call(platform::SealOp op,
                                               std::string_view input) override {
    bool seal = op == platform::SealOp::Protect;
    auto key = seal ? readOrCreateKey() : readKey(keyPath());
    if (!key) return std::unexpected(key.error());
    return gcm(seal, *key, input);
  }
};

}  // namespace

std::unique_ptr<platform::Sealer> makeSealer() { return std::make_unique<KeyFileSealer>(); }

}  // namespace pemra::linux_backend
