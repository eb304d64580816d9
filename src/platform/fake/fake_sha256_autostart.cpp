// Implements: Sha256::begin, Sha256Run::update, finish (counted, hashed by the
// native back end); AutostartStore::enabled, set (a recorded flag).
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
