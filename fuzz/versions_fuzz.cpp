// Version texts: validVersion against an independent reading of its rule,
// verParts against the digits, and versionNewer as a strict order.
#include <fuzzer/FuzzedDataProvider.h>

#include "support/fuzz_support.h"
#include "update/manifest.h"

using namespace pemra;

namespace {

bool expectedValid(std::string_view t) {
  if (t.empty() || t.size() > 32) return false;
  std::size_t run = 0;
  for (char c : t) {
    if (c == '.') {
      if (run == 0) return false;
      run = 0;
    } else if (c >= '0' && c <= '9') {
      if (++run > 6) return false;
    } else {
      return false;
    }
  }
  return run > 0;
}

void checkOne(std::string_view t) {
  bool valid = validVersion(t);
  fuzz::check(valid == expectedValid(t), "validVersion follows its rule", t);
  auto parts = verParts(t);
  fuzz::check(!parts.empty(), "every text has at least one part", t);
  if (!valid) return;
  std::vector<std::int64_t> want{0};
  for (char c : t) {
    if (c == '.')
      want.push_back(0);
    else
      want.back() = want.back() * 10 + (c - '0');
  }
  fuzz::check(parts == want, "a valid version's parts are its numbers", t);
  fuzz::check(!versionNewer(t, t), "no version is newer than itself", t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::string a = in.ConsumeRandomLengthString(48);
  std::string b = in.ConsumeRemainingBytesAsString();
  checkOne(a);
  checkOne(b);
  bool ab = versionNewer(a, b), ba = versionNewer(b, a);
  fuzz::check(!(ab && ba), "two versions are not each newer than the other", a + " | " + b);
  if (!ab && !ba) {
    // Neither newer: the same numbers once the shorter is padded with zeros.
    auto pa = verParts(a), pb = verParts(b);
    pa.resize(std::max(pa.size(), pb.size()));
    pb.resize(pa.size());
    fuzz::check(pa == pb, "versions that are not ordered are equal", a + " | " + b);
  }
  return 0;
}
