// The "/settings" write: whatever the body, decoding either fails or gives
// fields that, written back as JSON, decode to the same request.
#include "setup/setup_routes.h"
#include "support/fuzz_support.h"
#include "util/json_text.h"

using namespace pemra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body = fuzz::bytesOf(data, size);
  auto r = decodeSettingsRequest(body);
  if (!r) {
    fuzz::check(r.error() == "参数不对", "a refused body gets the one error text");
    return 0;
  }
  std::string back = "{";
  auto add = [&](const char* key, const std::string& value) {
    if (back.size() > 1) back += ",";
    back += jsonQuote(key) + ":" + value;
  };
  if (r->popupOn) add("popupOn", jsonQuote(*r->popupOn));
  if (r->autoHideSec) add("autoHideSec", std::to_string(*r->autoHideSec));
  if (r->intervalSec) add("intervalSec", std::to_string(*r->intervalSec));
  if (r->showNews) add("showNews", *r->showNews ? "true" : "false");
  if (r->quietFrom) add("quietFrom", jsonQuote(*r->quietFrom));
  if (r->quietTo) add("quietTo", jsonQuote(*r->quietTo));
  if (r->quietWeekends) add("quietWeekends", *r->quietWeekends ? "true" : "false");
  back += "}";
  auto again = decodeSettingsRequest(back);
  fuzz::check(again.has_value(), "a decoded request written back decodes", back);
  fuzz::check(again->popupOn == r->popupOn && again->autoHideSec == r->autoHideSec &&
                  again->intervalSec == r->intervalSec && again->showNews == r->showNews &&
                  again->quietFrom == r->quietFrom && again->quietTo == r->quietTo &&
                  again->quietWeekends == r->quietWeekends,
              "a decoded request written back decodes to itself", back);
  return 0;
}
