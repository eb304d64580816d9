#include "panel/sections.h"

#include "util/format.h"
#include "util/utf.h"

namespace pemra {
namespace {

void joinPart(std::string& line, const std::string& part) {
  if (part.empty()) return;
  if (!line.empty()) line += " · ";
  line += part;
}

std::string secondLine(const Item& it) {
  std::string line = it.FlowName;
  if (!it.Source.empty() && it.Source != "approval" && !it.SourceName.empty()) {
    line = it.SourceName;
    if (!it.Subtitle.empty() && it.Subtitle != it.Title) line += " · " + it.Subtitle;
  }
  joinPart(line, it.Applicant);
  joinPart(line, it.CreatedAt);
  return line;
}

}  // namespace

sectionList makePanelSecs() {
  sectionList s;
  s[0].key = "approval";
  s[0].footer = "点一条直接打开办理页 · 右上角 × 收起";
  s[1].key = "notice";
  s[1].footer = "点一条打开公告，读过的不再提醒";
  s[2].key = "news";
  s[2].footer = "点一条在浏览器打开 · 校园新闻";
  s[3].key = "status";
  s[4].key = "token";
  s[4].footer = "换好令牌后马上恢复提醒 · 右上角 × 收起";
  return s;
}

cardSec* secByKey(sectionList& secs, std::string_view key) {
  for (auto& s : secs)
    if (s.key == key) return &s;
  return nullptr;
}

cardRows buildRows(const std::vector<Item>& items) {
  cardRows rows;
  for (const auto& raw : items) {
    Item it = displayItem(raw);
    rows.titles.push_back(runeCut(it.Title, 26));
    rows.subs.push_back(runeCut(secondLine(it), 36));
    rows.urls.push_back(it.URL);
  }
  return rows;
}

std::string headingFor(std::string_view key) {
  if (key == "notice") return "通知公告";
  if (key == "news") return "校园新闻";
  return "待你处理";
}

std::string countFor(std::string_view key, std::size_t n) {
  if (key == "notice") return format("%d 条未读", static_cast<long long>(n));
  if (key == "news") return "";
  return format("%d 条", static_cast<long long>(n));
}

std::string countWithArrived(std::string_view key, std::size_t n, int arrived) {
  std::string count = countFor(key, n);
  if (arrived <= 0) return count;
  std::string extra = format("新到 %d", static_cast<long long>(arrived));
  return count.empty() ? extra : count + " · " + extra;
}

std::vector<cardSec*> visibleSecs(sectionList& secs) {
  std::vector<cardSec*> vis;
  for (auto& s : secs)
    if (!s.titles.empty() && !s.closed) vis.push_back(&s);
  // Insertion sort: a card moves up only past cards with a strictly larger order.
  for (std::size_t i = 1; i < vis.size(); ++i) {
    cardSec* cur = vis[i];
    std::size_t j = i;
    while (j > 0 && vis[j - 1]->order > cur->order) {
      vis[j] = vis[j - 1];
      --j;
    }
    vis[j] = cur;
  }
  return vis;
}

int cardHeight(const cardSec& sec, const UiMetrics& m) {
  std::size_t n = sec.titles.size();
  int rows = static_cast<int>(n > kMaxRows ? kMaxRows : n);
  int extra = n > kMaxRows ? 42 : 26;
  return m.rowH * rows + m.headH + extra;
}

}  // namespace pemra
