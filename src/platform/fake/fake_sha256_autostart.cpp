// Implements: Sha256::begin, Sha256Run::update, finish (counted, hashed by the
// native back end); Signatures::verifyP256 (native), trustedSigner (scripted);
// AutostartStore::enabled, set (a recorded flag).
#include "platform/fake/fake_platform.h"

namespace pemra::fake {
namespace {

class CountingRun : public platform::Sha256Run {
 public:
  CountingRun(std::unique_ptr<platform::Sha256Run> real, std::atomic<long long>& bytes)
      : real_(std::move(real)), bytes_(bytes) {}
  void update(std::string_view b) override {
    bytes_ += static_cast<long long>(b.size());
    real_->update(b);
  }
  std::expected<platform::Sha256Digest, std::string> finish() override { return real_->finish(); }

 private:
  std::unique_ptr<platform::Sha256Run> real_;
  std::atomic<long long>& bytes_;
};

}  // namespace

FakeSha256::FakeSha256() : real_(platform::makeNativeSha256()) {}

std::expected<std::unique_ptr<platform::Sha256Run>, std::string> FakeSha256::begin() {
  ++runs;
  auto r = real_->begin();
  if (!r) return std::unexpected(r.error());
  return std::make_unique<CountingRun>(std::move(*r), bytesHashed);
}

FakeSignatures::FakeSignatures()
    : real_(platform::makeNativeSignatures()), answer_([](const std::string&) {
        return std::expected<std::string, std::string>(std::unexpected("没有发布者签名"));
      }) {}

std::expected<bool, std::string> FakeSignatures::verifyP256(const platform::P256PublicKey& key,
                                                            std::string_view message,
                                                            const platform::P256Signature& sig) {
  return real_->verifyP256(key, message, sig);
}

std::expected<std::string, std::string> FakeSignatures::trustedSigner(const std::string& path) {
  SignerAnswer answer;
  {
    std::lock_guard lk(mu_);
    checks_.push_back(path);
    answer = answer_;
  }
  return answer(path);
}

void FakeSignatures::answerSigner(SignerAnswer answer) {
  std::lock_guard lk(mu_);
  answer_ = std::move(answer);
}

std::vector<std::string> FakeSignatures::signerChecks() const {
  std::lock_guard lk(mu_);
  return checks_;
}

void FakeAutostart::set(bool value, const std::string& programPath) {
  std::lock_guard lk(mu_);
  on = value;
  changes_.push_back(value ? "on:" + programPath : "off");
}

std::vector<std::string> FakeAutostart::changes() const {
  std::lock_guard lk(mu_);
  return changes_;
}

}  // namespace pemra::fake
