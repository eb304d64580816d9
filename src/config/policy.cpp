#include "config/policy.h"

#include <algorithm>

#include "config/quiet_hours.h"
#include "util/format.h"
#include "util/utf.h"

namespace pemra {
namespace {

using platform::PolicyValue;
using Why = std::optional<std::string>;

const std::int64_t* number(const PolicyValue& v) { return std::get_if<std::int64_t>(&v); }
const std::string* text(const PolicyValue& v) { return std::get_if<std::string>(&v); }

// The same ranges as the settings page accepts.
template <std::optional<std::int64_t> Policy::*Field, std::int64_t Lo, std::int64_t Hi>
Why range(Policy& p, const PolicyValue& v) {
  const std::int64_t* n = number(v);
  if (!n || *n < Lo || *n > Hi) return format("应为 %d 到 %d 之间的整数", Lo, Hi);
  p.*Field = *n;
  return {};
}

// A switch: 1 on, 0 off.
template <std::optional<bool> Policy::*Field>
Why flag(Policy& p, const PolicyValue& v) {
  const std::int64_t* n = number(v);
  if (!n || (*n != 0 && *n != 1)) return std::string("应为 0 或 1");
  p.*Field = *n == 1;
  return {};
}

Why popupRule(Policy& p, const PolicyValue& v) {
  const std::string* t = text(v);
  if (!t || (*t != "new_any" && *t != "new_approval" && *t != "never"))
    return std::string("应为 new_any、new_approval 或 never");
  p.popupOn = *t;
  return {};
}

Why portalBase(Policy& p, const PolicyValue& v) {
  const std::string* t = text(v);
  auto base = t ? httpsBase(*t) : std::nullopt;
  if (!base) return std::string("应为 https:// 开头的地址");
  p.portalBase = *base;
  return {};
}

// One end of the quiet hours: a time of day, or "" for none. That the two
// make a pair the settings page would take is checked once both are read.
template <std::optional<std::string> Policy::*Field>
Why quietEnd(Policy& p, const PolicyValue& v) {
  const std::string* t = text(v);
  if (!t || (!t->empty() && minutesOfDay(*t) < 0))
    return std::string("应为 HH:MM 形式的时刻（如 22:00），或留空表示不设安静时段");
  p.*Field = *t;
  return {};
}

bool domainName(std::string_view d) {
  if (d.empty() || d.size() > 253 || d.front() == '.' || d.back() == '.' ||
      d.find('.') == std::string_view::npos || d.find("..") != std::string_view::npos)
    return false;
  return std::all_of(d.begin(), d.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
}

// One or two names separated by ";", as the build setting takes them.
Why trustedDomains(Policy& p, const PolicyValue& v) {
  const std::string* t = text(v);
  if (!t) return std::string("应为一两个域名，用 ; 分隔");
  std::vector<std::string> names;
  std::string_view rest = *t;
  while (true) {
    auto semi = rest.find(';');
    std::string name = toLowerAscii(trimSpace(rest.substr(0, semi)));
    if (!name.empty()) names.push_back(name);
    if (semi == std::string_view::npos) break;
    rest.remove_prefix(semi + 1);
  }
  if (names.empty() || names.size() > 2 || !std::all_of(names.begin(), names.end(), domainName))
    return std::string("应为一两个域名，用 ; 分隔");
  p.trustedDomains = std::array<std::string, 2>{names.front(), names.back()};
  return {};
}

// A new policy is one line here (and its place in the templates under installer/policy/).
constexpr PolicyDef kTable[] = {
    {"PollIntervalMinimum", PolicyKind::Number, range<&Policy::intervalMinSec, 10, 3600>},
    {"PollIntervalFixed", PolicyKind::Number, range<&Policy::intervalFixedSec, 10, 3600>},
    {"PopupRule", PolicyKind::Text, popupRule},
    {"ShowNews", PolicyKind::Number, flag<&Policy::showNews>},
    {"AutoHideSeconds", PolicyKind::Number, range<&Policy::autoHideSec, 0, 3600>},
    {"ShowBadge", PolicyKind::Number, flag<&Policy::badgeOn>},
    {"StartAtLogin", PolicyKind::Number, flag<&Policy::autostartOn>},
    {"DisableSelfUpdate", PolicyKind::Number, flag<&Policy::updatesOff>},
    {"QuietHoursFrom", PolicyKind::Text, quietEnd<&Policy::quietFrom>},
    {"QuietHoursTo", PolicyKind::Text, quietEnd<&Policy::quietTo>},
    {"QuietWeekends", PolicyKind::Number, flag<&Policy::quietWeekends>},
    {"PortalBase", PolicyKind::Text, portalBase},
    {"TrustedDomains", PolicyKind::Text, trustedDomains},
};

std::string shown(const PolicyValue& v) {
  if (const std::int64_t* n = number(v)) return std::to_string(*n);
  return *text(v);
}

bool controlOrBlank(char c) {
  auto u = static_cast<unsigned char>(c);
  return u <= 0x20 || u == 0x7f;
}

// The quiet hours apply only as a pair the settings page would take; otherwise
// both ends are logged and ignored.
void dropHalfQuietPair(PolicyRead& r) {
  Policy& p = r.policy;
  if (!p.quietFrom && !p.quietTo) return;
  const char* why = nullptr;
  if (!p.quietFrom || !p.quietTo)
    why = "QuietHoursFrom 和 QuietHoursTo 要一起设置";
  else if (!quietPair(*p.quietFrom, *p.quietTo))
    why = "QuietHoursFrom 和 QuietHoursTo 应是两个不同的时刻，或都留空";
  if (!why) return;
  p.quietFrom.reset();
  p.quietTo.reset();
  std::erase_if(r.inForce, [&](const PolicyInForce& f) {
    if (f.name != "QuietHoursFrom" && f.name != "QuietHoursTo") return false;
    r.log.push_back(
        format("策略 %s（%s）的值 %s 不能用，已忽略：%s", f.name, f.where, f.value, why));
    return true;
  });
}

}  // namespace

std::span<const PolicyDef> policyTable() { return kTable; }

std::optional<std::string> httpsBase(std::string_view t) {
  std::string s = trimSpace(t);
  if (toLowerAscii(s.substr(0, 8)) != "https://") return std::nullopt;
  if (std::any_of(s.begin(), s.end(), controlOrBlank)) return std::nullopt;
  if (s.find_first_of("?#@\\") != std::string::npos) return std::nullopt;
  s = "https://" + s.substr(8);
  while (s.size() > 8 && s.back() == '/') s.pop_back();
  std::string host = s.substr(8, s.find_first_of("/:", 8) - 8);
  if (host.empty()) return std::nullopt;
  return s;
}

PolicyRead readPolicy(const std::vector<platform::PolicyScope>& scopes) {
  PolicyRead r;
  for (const platform::PolicyScope& scope : scopes)
    for (const std::string& fault : scope.faults)
      r.log.push_back(format("策略读取失败（%s）: %v", scope.where, fault));
  for (const PolicyDef& def : kTable) {
    const std::string lower = toLowerAscii(def.name);
    bool taken = false;
    for (const platform::PolicyScope& scope : scopes) {
      for (const platform::PolicyEntryRaw& e : scope.values) {
        if (taken || toLowerAscii(e.name) != lower) continue;
        bool kindOK =
            def.kind == PolicyKind::Number ? number(e.value) != nullptr : text(e.value) != nullptr;
        Why why = kindOK ? def.set(r.policy, e.value)
                         : Why(def.kind == PolicyKind::Number ? "应为数值（DWORD）"
                                                              : "应为文本（REG_SZ）");
        if (why) {
          r.log.push_back(format("策略 %s（%s）的值 %s 不能用，已忽略：%s", def.name, scope.where,
                                 shown(e.value), *why));
          continue;
        }
        r.inForce.push_back({std::string(def.name), shown(e.value), scope.where});
        taken = true;
      }
    }
  }
  dropHalfQuietPair(r);
  return r;
}

Config applyPolicy(const Config& own, const Policy& p) {
  Config c = own;
  if (p.intervalFixedSec)
    c.IntervalSec = *p.intervalFixedSec;
  else if (p.intervalMinSec)
    c.IntervalSec = std::max(c.IntervalSec, *p.intervalMinSec);
  if (p.popupOn) c.PopupOn = *p.popupOn;
  if (p.showNews) c.ShowNews = *p.showNews;
  if (p.autoHideSec) c.AutoHideSec = *p.autoHideSec;
  if (p.badgeOn) c.FloatOn = *p.badgeOn;
  if (p.quietFrom && p.quietTo) {
    c.QuietFrom = *p.quietFrom;
    c.QuietTo = *p.quietTo;
  }
  if (p.quietWeekends) c.QuietWeekends = *p.quietWeekends;
  return c;
}

Config ownOf(const Config& effective, const Config& own) {
  Config out = effective;
  out.IntervalSec = own.IntervalSec;
  out.PopupOn = own.PopupOn;
  out.ShowNews = own.ShowNews;
  out.AutoHideSec = own.AutoHideSec;
  out.FloatOn = own.FloatOn;
  out.QuietFrom = own.QuietFrom;
  out.QuietTo = own.QuietTo;
  out.QuietWeekends = own.QuietWeekends;
  return out;
}

Config ownAfterChange(const Config& before, const Config& after, const Config& own) {
  Config out = after;
  auto keep = [&](auto member) {
    if (after.*member == before.*member) out.*member = own.*member;
  };
  keep(&Config::IntervalSec);
  keep(&Config::PopupOn);
  keep(&Config::ShowNews);
  keep(&Config::AutoHideSec);
  keep(&Config::FloatOn);
  keep(&Config::QuietFrom);
  keep(&Config::QuietTo);
  keep(&Config::QuietWeekends);
  return out;
}

std::vector<std::string> managedFields(const Policy& p) {
  std::vector<std::string> f;
  if (p.autoHideSec) f.push_back("autoHideSec");
  if (p.intervalFixedSec) f.push_back("intervalSec");
  if (p.popupOn) f.push_back("popupOn");
  if (p.quietFrom) f.push_back("quietHours");
  if (p.quietWeekends) f.push_back("quietWeekends");
  if (p.showNews) f.push_back("showNews");
  return f;
}

}  // namespace pemra
