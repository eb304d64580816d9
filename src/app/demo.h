// Demo mode: the approval and notice cards filled with sample records shortly
// after start, so the panel can be shown without a portal account.
#pragma once

#include <chrono>
#include <vector>

#include "context/app.h"
#include "portal/records.h"

namespace pemra {

inline constexpr std::chrono::milliseconds kDemoDelay{1500};

std::vector<Item> demoApprovals(const App& app);
std::vector<Item> demoNotices(const App& app);

// After kDemoDelay, fills the "approval" and then the "notice" card and shows them.
void startDemo(App& app);

}  // namespace pemra
