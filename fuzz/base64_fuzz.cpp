// Base64 and the sealed token at rest (through the fake sealer): encoding
// round-trips any bytes, decoding never reads outside its input, and a token
// opens to what was sealed.
#include "config/token.h"
#include "support/fuzz_support.h"
#include "util/base64.h"

using namespace pemra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in = fuzz::bytesOf(data, size);
  std::string encoded = base64Encode(in);
  fuzz::check(encoded.size() == (in.size() + 2) / 3 * 4, "the encoded length");
  auto back = base64Decode(encoded);
  fuzz::check(back && *back == in, "decoding undoes encoding");

  std::string clean;
  for (char c : in)
    if (c != '\r' && c != '\n') clean += c;
  if (auto decoded = base64Decode(in)) {
    fuzz::check(clean.size() % 4 == 0, "only whole groups decode");
    fuzz::check(
        decoded->size() <= clean.size() / 4 * 3 && decoded->size() + 2 >= clean.size() / 4 * 3,
        "the decoded length");
    auto again = base64Decode(base64Encode(*decoded));
    fuzz::check(again && *again == *decoded, "decoded bytes encode and decode to themselves");
  } else {
    fuzz::check(!decoded.error().empty(), "a failed decoding says why");
  }

  platform::Sealer& sealer = fuzz::FuzzEnv::get().sealer;
  std::string sealed = sealToken(sealer, in);
  fuzz::check(in.empty() == sealed.empty(), "only the empty token seals to nothing");
  fuzz::check(openToken(sealer, sealed) == in, "a sealed token opens to itself");
  // Text that was not sealed for this account opens to nothing, or to what it holds.
  std::string opened = openToken(sealer, in);
  if (!opened.empty()) {
    auto bytes = base64Decode(in);
    fuzz::check(bytes && bytes->ends_with(opened), "an opened token is the sealed text's tail");
  }
  return 0;
}
