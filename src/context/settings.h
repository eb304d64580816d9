// The one way to change cfg. The change runs under stateMu and says whether
// config.json is to be written; the write happens under the same lock, so
// two changes never interleave and none is saved half made.
#pragma once

#include <expected>
#include <functional>
#include <string>

#include "context/app.h"

namespace pemra {

// change may also update state that stateMu guards (the engine's lists). A
// failed write is logged and returned; cfg keeps the change either way.
std::expected<void, std::string> changeSettings(App& app,
                                                const std::function<bool(Config&)>& change);

}  // namespace pemra
