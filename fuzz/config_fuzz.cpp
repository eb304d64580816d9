// config.json as the program takes it: whatever the file holds, the record it
// keeps (read, then the lower bounds) is written back and read again to the
// same record (the plain token excepted: it is never written), and the writer
// is stable. The bounds come first because the writer leaves out what they
// fill in again, such as an empty popup_on.
#include "config/config.h"
#include "support/fuzz_support.h"
#include "util/json_text.h"

using namespace pemra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Config read = decodeConfig(fuzz::bytesOf(data, size));
  applyLowerBounds(read);
  std::string written = encodeConfig(read);
  fuzz::check(parseJsonMembers(written, kMaxConfigDepth).has_value(),
              "the written file is a JSON object", written);
  Config again = decodeConfig(written);
  applyLowerBounds(again);
  Config expected = read;
  expected.Token.clear();
  fuzz::check(again == expected, "read, write, read gives the same record", written);
  fuzz::check(encodeConfig(again) == written, "writing the same record gives the same bytes",
              written);
  // The lower bounds hold after they are applied, and applying them again changes nothing.
  Config bounded = again;
  applyLowerBounds(bounded);
  fuzz::check(bounded == again, "the lower bounds are idempotent");
  fuzz::check(again.IntervalSec >= 5 && again.IntervalMin >= 1 && again.AutoHideSec >= 0 &&
                  !again.PopupOn.empty(),
              "the lower bounds hold");
  return 0;
}
