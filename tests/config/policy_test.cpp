#include "config/policy.h"

#include <gtest/gtest.h>

namespace pemra {
namespace {

using platform::PolicyScope;
using platform::PolicyValue;

PolicyScope scope(std::string where, std::vector<std::pair<std::string, PolicyValue>> values) {
  PolicyScope s;
  s.where = std::move(where);
  for (auto& [n, v] : values) s.values.push_back({n, v});
  return s;
}

struct ReadCase {
  const char* name;
  std::vector<PolicyScope> scopes;
  Policy want;
  std::vector<std::string> inForce;  // "name=value@where"
  std::size_t logLines;
};

Policy with(auto f) {
  Policy p;
  f(p);
  return p;
}

TEST(ReadPolicy, EachValueIsCheckedAndTheMachineWins) {
  using V = PolicyValue;
  const ReadCase cases[] = {
      {"nothing set", {}, {}, {}, 0},
      {"machine beats user",
       {scope("HKLM", {{"PopupRule", V{"never"}}}), scope("HKCU", {{"PopupRule", V{"new_any"}}})},
       with([](Policy& p) { p.popupOn = "never"; }),
       {"PopupRule=never@HKLM"},
       0},
      {"a bad machine value is logged and the user's value applies",
       {scope("HKLM", {{"PopupRule", V{"sometimes"}}}),
        scope("HKCU", {{"PopupRule", V{"new_approval"}}})},
       with([](Policy& p) { p.popupOn = "new_approval"; }),
       {"PopupRule=new_approval@HKCU"},
       1},
      {"names match without regard to case; unknown ones are ignored",
       {scope("HKLM", {{"showbadge", V{std::int64_t{0}}}, {"NoSuchPolicy", V{std::int64_t{1}}}})},
       with([](Policy& p) { p.badgeOn = false; }),
       {"ShowBadge=0@HKLM"},
       0},
      {"wrong kind, out of range and not a switch are ignored",
       {scope("HKLM", {{"PollIntervalMinimum", V{"120"}},
                       {"PollIntervalFixed", V{std::int64_t{5}}},
                       {"AutoHideSeconds", V{std::int64_t{3601}}},
                       {"ShowNews", V{std::int64_t{2}}}})},
       {},
       {},
       4},
      {"interval, switches and auto-hide in range",
       {scope("policy.json", {{"PollIntervalMinimum", V{std::int64_t{120}}},
                              {"PollIntervalFixed", V{std::int64_t{3600}}},
                              {"AutoHideSeconds", V{std::int64_t{0}}},
                              {"ShowNews", V{std::int64_t{1}}},
                              {"StartAtLogin", V{std::int64_t{1}}},
                              {"DisableSelfUpdate", V{std::int64_t{1}}}})},
       with([](Policy& p) {
         p.intervalMinSec = 120;
         p.intervalFixedSec = 3600;
         p.autoHideSec = 0;
         p.showNews = true;
         p.autostartOn = true;
         p.updatesOff = true;
       }),
       {"PollIntervalMinimum=120@policy.json", "PollIntervalFixed=3600@policy.json",
        "ShowNews=1@policy.json", "AutoHideSeconds=0@policy.json", "StartAtLogin=1@policy.json",
        "DisableSelfUpdate=1@policy.json"},
       0},
      {"portal base only over https; the trailing slash goes",
       {scope("HKLM", {{"PortalBase", V{"http://portal.example.edu"}}}),
        scope("HKCU", {{"PortalBase", V{"https://portal.example.edu/"}}})},
       with([](Policy& p) { p.portalBase = "https://portal.example.edu"; }),
       {"PortalBase=https://portal.example.edu/@HKCU"},
       1},
      {"trusted domains: one or two names",
       {scope("HKLM", {{"TrustedDomains", V{"Example.EDU ; campus.example.cn"}}})},
       with([](Policy& p) {
         p.trustedDomains = std::array<std::string, 2>{"example.edu", "campus.example.cn"};
       }),
       {"TrustedDomains=Example.EDU ; campus.example.cn@HKLM"},
       0},
      {"trusted domains that are not names are ignored",
       {scope("HKLM", {{"TrustedDomains", V{"a.edu;b.edu;c.edu"}}}),
        scope("HKCU", {{"TrustedDomains", V{"evil/.com"}}})},
       {},
       {},
       2},
      {"quiet hours as a pair, weekends a switch",
       {scope("HKLM", {{"QuietHoursFrom", V{"22:00"}}, {"QuietWeekends", V{std::int64_t{1}}}}),
        scope("HKCU", {{"QuietHoursTo", V{"07:30"}}})},
       with([](Policy& p) {
         p.quietFrom = "22:00";
         p.quietTo = "07:30";
         p.quietWeekends = true;
       }),
       {"QuietHoursFrom=22:00@HKLM", "QuietHoursTo=07:30@HKCU", "QuietWeekends=1@HKLM"},
       0},
      {"both ends empty: quiet hours off",
       {scope("policy.json", {{"QuietHoursFrom", V{""}}, {"QuietHoursTo", V{""}}})},
       with([](Policy& p) { p.quietFrom = p.quietTo = ""; }),
       {"QuietHoursFrom=@policy.json", "QuietHoursTo=@policy.json"},
       0},
      {"half a pair is ignored", {scope("HKLM", {{"QuietHoursFrom", V{"22:00"}}})}, {}, {}, 1},
      {"a bad time drops its end, and so the other end too",
       {scope("HKLM", {{"QuietHoursFrom", V{"24:00"}}, {"QuietHoursTo", V{"07:30"}}})},
       {},
       {},
       2},
      {"the same time twice is not a pair",
       {scope("HKLM", {{"QuietHoursFrom", V{"08:00"}}, {"QuietHoursTo", V{"08:00"}}})},
       {},
       {},
       2},
      {"one end empty is not a pair",
       {scope("HKLM", {{"QuietHoursFrom", V{""}}, {"QuietHoursTo", V{"07:30"}}})},
       {},
       {},
       2},
      {"a number is not a time",
       {scope("HKLM", {{"QuietHoursFrom", V{"22:00"}}, {"QuietHoursTo", V{std::int64_t{730}}}})},
       {},
       {},
       2},
      {"weekends not a switch",
       {scope("HKLM", {{"QuietWeekends", V{std::int64_t{2}}}}),
        scope("HKCU", {{"QuietWeekends", V{std::int64_t{0}}}})},
       with([](Policy& p) { p.quietWeekends = false; }),
       {"QuietWeekends=0@HKCU"},
       1},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    PolicyRead r = readPolicy(c.scopes);
    EXPECT_EQ(r.policy, c.want);
    std::vector<std::string> got;
    for (const auto& p : r.inForce) got.push_back(p.name + "=" + p.value + "@" + p.where);
    EXPECT_EQ(got, c.inForce);
    EXPECT_EQ(r.log.size(), c.logLines);
  }
}

TEST(ReadPolicy, TheLogNamesTheBadValueAndAPlaceThatCouldNotBeRead) {
  PolicyScope bad = scope("HKLM", {{"PopupRule", PolicyValue{"sometimes"}}});
  bad.faults.push_back("枚举注册表值失败");
  PolicyRead r = readPolicy({bad});
  ASSERT_EQ(r.log.size(), 2u);
  EXPECT_EQ(r.log[0], "策略读取失败（HKLM）: 枚举注册表值失败");
  EXPECT_NE(r.log[1].find("PopupRule"), std::string::npos) << r.log[1];
  EXPECT_NE(r.log[1].find("sometimes"), std::string::npos) << r.log[1];
  EXPECT_NE(r.log[1].find("已忽略"), std::string::npos) << r.log[1];
}

TEST(ReadPolicy, AHalfQuietPairIsLoggedInTheUsualWay) {
  PolicyRead r = readPolicy({scope("HKLM", {{"QuietHoursTo", PolicyValue{"07:30"}}})});
  ASSERT_EQ(r.log.size(), 1u);
  EXPECT_EQ(r.log[0],
            "策略 QuietHoursTo（HKLM）的值 07:30 不能用，已忽略：QuietHoursFrom 和 QuietHoursTo "
            "要一起设置");
  EXPECT_TRUE(r.inForce.empty());
}

TEST(HttpsBase, OnlyAPlainHttpsAddress) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"https://portal.example.edu", "https://portal.example.edu"},
      {"HTTPS://portal.example.edu:8443/base//", "https://portal.example.edu:8443/base"},
      {"http://portal.example.edu", std::nullopt},
      {"https://", std::nullopt},
      {"https://:443/x", std::nullopt},
      {"https://user@portal.example.edu", std::nullopt},
      {"https://portal.example.edu/?q=1", std::nullopt},
      {"https://portal.example.edu/a b", std::nullopt},
      {"https://portal.example.edu/\r\nX: y", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(httpsBase(in), want) << in;
}

TEST(ApplyPolicy, LaysTheValuesOverTheUsersOwnAndLeavesTheRest) {
  Config own;
  own.IntervalSec = 30;
  own.PopupOn = "new_any";
  own.FloatX = 7;
  Policy p;
  EXPECT_EQ(applyPolicy(own, p), own);  // no policy: exactly the user's settings

  p.intervalMinSec = 120;
  EXPECT_EQ(applyPolicy(own, p).IntervalSec, 120);
  own.IntervalSec = 300;
  EXPECT_EQ(applyPolicy(own, p).IntervalSec, 300);  // above the minimum: the user's
  p.intervalFixedSec = 60;
  EXPECT_EQ(applyPolicy(own, p).IntervalSec, 60);  // fixed beats everything

  p.popupOn = "never";
  p.badgeOn = false;
  p.showNews = true;
  p.autoHideSec = 30;
  Config eff = applyPolicy(own, p);
  EXPECT_EQ(eff.PopupOn, "never");
  EXPECT_EQ(eff.FloatOn, false);
  EXPECT_TRUE(eff.ShowNews);
  EXPECT_EQ(eff.AutoHideSec, 30);
  EXPECT_EQ(eff.FloatX, 7);

  own.QuietFrom = "12:00";
  own.QuietTo = "13:00";
  p.quietFrom = "22:00";
  p.quietTo = "07:30";
  p.quietWeekends = true;
  eff = applyPolicy(own, p);
  EXPECT_EQ(eff.QuietFrom, "22:00");
  EXPECT_EQ(eff.QuietTo, "07:30");
  EXPECT_TRUE(eff.QuietWeekends);
  Config back = ownOf(eff, own);
  EXPECT_EQ(back.QuietFrom, "12:00");
  EXPECT_EQ(back.QuietTo, "13:00");
  EXPECT_FALSE(back.QuietWeekends);
}

TEST(OwnAfterChange, TheUsersChangesAreKeptAndThePolicysValuesNever) {
  Config own;
  own.PopupOn = "new_any";
  own.IntervalSec = 30;
  Policy p;
  p.popupOn = "never";
  p.intervalMinSec = 120;
  Config before = applyPolicy(own, p);

  // An unrelated change: the policy's values do not reach the user's own.
  Config after = before;
  after.SkippedVer = "2.0.17";
  Config mine = ownAfterChange(before, after, own);
  EXPECT_EQ(mine.PopupOn, "new_any");
  EXPECT_EQ(mine.IntervalSec, 30);
  EXPECT_EQ(mine.SkippedVer, "2.0.17");

  // The user chose an interval above the minimum: that is theirs.
  after = before;
  after.IntervalSec = 300;
  mine = ownAfterChange(before, after, own);
  EXPECT_EQ(mine.IntervalSec, 300);
  EXPECT_EQ(mine.PopupOn, "new_any");

  // The policy's quiet hours never become the user's.
  p.quietFrom = "22:00";
  p.quietTo = "07:30";
  p.quietWeekends = true;
  before = applyPolicy(own, p);
  after = before;
  after.SkippedVer = "2.0.18";
  mine = ownAfterChange(before, after, own);
  EXPECT_EQ(mine.QuietFrom, "");
  EXPECT_EQ(mine.QuietTo, "");
  EXPECT_FALSE(mine.QuietWeekends);
}

TEST(ManagedFields, NamesTheSettingsPageFieldsAPolicyDecides) {
  Policy p;
  EXPECT_TRUE(managedFields(p).empty());
  p.intervalMinSec = 60;  // a minimum still lets the user choose above it
  EXPECT_TRUE(managedFields(p).empty());
  p.intervalFixedSec = 60;
  p.showNews = false;
  p.popupOn = "never";
  p.autoHideSec = 0;
  EXPECT_EQ(managedFields(p),
            (std::vector<std::string>{"autoHideSec", "intervalSec", "popupOn", "showNews"}));
  p.quietFrom = p.quietTo = "";
  p.quietWeekends = false;
  EXPECT_EQ(managedFields(p),
            (std::vector<std::string>{"autoHideSec", "intervalSec", "popupOn", "quietHours",
                                      "quietWeekends", "showNews"}));
}

}  // namespace
}  // namespace pemra
