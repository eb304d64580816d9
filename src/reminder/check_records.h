// The record of each kind of check that the diagnostics page shows: every
// place that asks the portal notes its outcome here, in one call.
#pragma once

#include <string>
#include <string_view>

#include "app/app.h"
#include "reminder/engine_state.h"

namespace pemra {

// Notes an attempt of kind at the clock's time: a success, or a failure with
// its text.
void noteCheck(App& app, CheckKind kind, bool ok, std::string_view error = {});

// The same for a std::expected outcome with a text as its error.
template <typename Result>
void noteCheckOf(App& app, CheckKind kind, const Result& r) {
  noteCheck(app, kind, r.has_value(), r ? std::string_view{} : std::string_view{r.error()});
}

}  // namespace pemra
