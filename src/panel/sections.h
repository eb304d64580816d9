// The card sections of the panel: their records, the conversion of items into
// a card's rows, which cards are visible and in what order, and card heights.
// Everything here is plain data; the locking is the caller's (Panel's secMu).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "context/metrics.h"
#include "platform/geometry.h"
#include "portal/records.h"

namespace pemra {

struct cardSec {
  std::string key;
  std::string title;
  std::string badge;
  std::vector<std::string> titles;
  std::vector<std::string> subs;
  std::vector<std::string> urls;
  std::string footer;
  bool closed = false;
  std::int64_t order = 0;  // ns since 1970 at which the section got rows after being empty
  std::int32_t top = 0;
  std::int32_t h = 0;
  std::vector<rect> hit;
  rect closeR;
};

// The result of hit-testing a click on the panel.
struct hitInfo {
  std::string url;
  bool close = false;
  std::string key;
};

// The sections, fixed for the whole run; only their fields change. After the
// four of the lists and the status card comes the card that asks for a new
// token, shown only while the portal refuses the one saved.
using sectionList = std::array<cardSec, 5>;
sectionList makePanelSecs();

// The token card's texts; its one row opens the settings page.
inline constexpr const char* kTokenCardTitle = "需要重新设置令牌";
inline constexpr const char* kTokenCardRow = "令牌无效或已撤销，请重新设置";
inline constexpr const char* kTokenCardSub = "点这里打开设置页，换上新的令牌";

// The first section with exactly this key, or null.
cardSec* secByKey(sectionList& secs, std::string_view key);

// A card's rows, built from items without any lock held.
struct cardRows {
  std::vector<std::string> titles, subs, urls;
};
cardRows buildRows(const std::vector<Item>& items);

// The card's heading for a key ("approval" and any unknown key: the pending items).
std::string headingFor(std::string_view key);
// The count pill's text for a key and a number of rows; empty for none.
std::string countFor(std::string_view key, std::size_t n);
// The count pill after a held pop-up: how many of the rows arrived meanwhile
// follow the count ("5 条 · 新到 2"); arrived 0 gives countFor alone.
std::string countWithArrived(std::string_view key, std::size_t n, int arrived);

// Visible sections (rows, not closed) in display order: ascending order,
// stable, so equal orders keep list order. Caller holds secMu.
std::vector<cardSec*> visibleSecs(sectionList& secs);

// Rows drawn on a card at most; a longer card says how many are left out.
inline constexpr std::size_t kMaxRows = 6;
int cardHeight(const cardSec& sec, const UiMetrics& m);

}  // namespace pemra
