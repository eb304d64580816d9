// SHA-256 from the operating system's own cryptography, fed piece by piece so
// that a large file is hashed while it streams and never sits in memory whole.
#pragma once

#include <array>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace pemra::platform {

using Sha256Digest = std::array<unsigned char, 32>;

class Sha256Run {
 public:
  virtual ~Sha256Run() = default;
  virtual void update(std::string_view bytes) = 0;
  // The digest of everything passed to update; an error when the system
  // failed at any step, so a broken run never yields a digest.
  virtual std::expected<Sha256Digest, std::string> finish() = 0;
};

class Sha256 {
 public:
  virtual ~Sha256() = default;
  virtual std::expected<std::unique_ptr<Sha256Run>, std::string> begin() = 0;
};

// The build's own system implementation (the test back end hashes through it too).
std::unique_ptr<Sha256> makeNativeSha256();

}  // namespace pemra::platform
