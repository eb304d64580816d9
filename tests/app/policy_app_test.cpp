// Policies in a running App: laid over config.json without being written
// into it, read again when the settings page loads, enforced on the menu,
// start at login, the badge and the updater.
#include <gtest/gtest.h>

#include <filesystem>

#include "context/config_io.h"
#include "context/policy_io.h"
#include "context/settings.h"
#include "setup/diagnostics.h"
#include "setup/setup_routes.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "update/check.h"
#include "util/paths.h"

namespace pemra {
namespace {

using platform::PolicyScope;
using platform::PolicyValue;
using test::TestApp;

PolicyScope scope(std::string where, std::vector<std::pair<std::string, PolicyValue>> values) {
  PolicyScope s;
  s.where = std::move(where);
  for (auto& [n, v] : values) s.values.push_back({n, v});
  return s;
}

void setPolicy(TestApp& t, std::vector<PolicyScope> scopes) {
  std::lock_guard lk(t.fake.policy->mu);
  t.fake.policy->scopes = std::move(scopes);
}

HttpRequest settingsPost(std::string body) {
  HttpRequest r;
  r.method = "POST";
  r.target = r.path = "/settings";
  r.contentType = "application/json";
  r.body = std::move(body);
  return r;
}

HttpRequest get(std::string path) {
  HttpRequest r;
  r.method = "GET";
  r.target = r.path = std::move(path);
  r.host = "127.0.0.1:17865";
  return r;
}

constexpr const char* kOwnFile =
    R"({"interval_seconds": 45, "popup_on": "new_approval", "auto_hide_sec": 60})";

TEST(PolicyLayer, OverridesInMemoryAndConfigJsonKeepsTheUsersOwnValues) {
  TestApp t;
  test::writeFile(t.configFile(), kOwnFile);
  setPolicy(t, {scope("HKLM", {{"PopupRule", PolicyValue{"never"}},
                               {"PollIntervalMinimum", PolicyValue{std::int64_t{120}}}}),
                scope("HKCU", {{"PopupRule", PolicyValue{"new_any"}}})});
  loadConfig(t.app);
  refreshPolicy(t.app, true);
  EXPECT_EQ(t.app.cfg.PopupOn, "never");
  EXPECT_EQ(t.app.cfg.IntervalSec, 120);
  EXPECT_EQ(t.app.cfg.AutoHideSec, 60);
  EXPECT_NE(t.log().find("策略生效：PopupRule = never（HKLM）"), std::string::npos) << t.log();

  // Another setting is saved: the policy's values do not reach the file.
  changeSettings(t.app, [](Config& c) {
    c.SkippedVer = "2.0.17";
    return true;
  });
  Config saved = decodeConfig(test::readFile(t.configFile()));
  EXPECT_EQ(saved.PopupOn, "new_approval");
  EXPECT_EQ(saved.IntervalSec, 45);
  EXPECT_EQ(saved.SkippedVer, "2.0.17");

  // The policy goes away (read again when the settings page loads): the user's choice is back.
  setPolicy(t, {});
  auto page = setupRoutes(t.app)(get("/"));
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(t.app.cfg.PopupOn, "new_approval");
  EXPECT_EQ(t.app.cfg.IntervalSec, 45);
  EXPECT_EQ(t.app.cfg.SkippedVer, "2.0.17");
}

TEST(PolicyLayer, SettingsWritesLeaveManagedFieldsAndSaySo) {
  TestApp t;
  test::writeFile(t.configFile(), kOwnFile);
  setPolicy(t, {scope("HKLM", {{"PopupRule", PolicyValue{"never"}},
                               {"PollIntervalMinimum", PolicyValue{std::int64_t{120}}}})});
  loadConfig(t.app);
  refreshPolicy(t.app, true);

  auto read = settingsRoute(t.app, get("/settings"));
  EXPECT_EQ(
      read.body,
      "{\"autoHideSec\":60,\"hotkey\":\"Ctrl+Alt+R\",\"intervalMinSec\":120,\"intervalSec\":120,"
      "\"managed\":[\"popupOn\"],"
      "\"ok\":true,\"popupOn\":\"never\",\"quietFrom\":\"\",\"quietTo\":\"\",\"quietWeekends\":"
      "false,"
      "\"showNews\":false}\n");

  struct Case {
    const char* body;
    const char* reply;
    const char* popupOn;
    std::int64_t interval, autoHide;
  };
  const Case cases[] = {
      {R"({"popupOn":"new_any","autoHideSec":30})", R"({"managed":["popupOn"],"ok":true})", "never",
       120, 30},
      {R"({"intervalSec":60})", R"({"managed":["intervalSec"],"ok":true})", "never", 120, 30},
      {R"({"intervalSec":300})", R"({"ok":true})", "never", 300, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto r = settingsRoute(t.app, settingsPost(c.body));
    EXPECT_EQ(r.body, c.reply);
    EXPECT_EQ(t.app.cfg.PopupOn, c.popupOn);
    EXPECT_EQ(t.app.cfg.IntervalSec, c.interval);
    EXPECT_EQ(t.app.cfg.AutoHideSec, c.autoHide);
  }
  Config saved = decodeConfig(test::readFile(t.configFile()));
  EXPECT_EQ(saved.PopupOn, "new_approval");
  EXPECT_EQ(saved.IntervalSec, 300);
  EXPECT_EQ(saved.AutoHideSec, 30);
}

TEST(PolicyLayer, ManagedQuietHoursStayAndTheUsersOwnAreKept) {
  TestApp t;
  test::writeFile(t.configFile(),
                  R"({"quiet_from": "12:00", "quiet_to": "13:00", "quiet_weekends": true})");
  setPolicy(t, {scope("HKLM", {{"QuietHoursFrom", PolicyValue{"22:00"}},
                               {"QuietHoursTo", PolicyValue{"07:30"}},
                               {"QuietWeekends", PolicyValue{std::int64_t{0}}}})});
  loadConfig(t.app);
  refreshPolicy(t.app, true);
  EXPECT_EQ(settingsRoute(t.app, get("/settings")).body,
            "{\"autoHideSec\":0,\"hotkey\":\"Ctrl+Alt+R\",\"intervalSec\":30,"
            "\"managed\":[\"quietHours\",\"quietWeekends\"],\"ok\":true,\"popupOn\":\"new_any\","
            "\"quietFrom\":\"22:00\",\"quietTo\":\"07:30\",\"quietWeekends\":false,"
            "\"showNews\":false}\n");

  struct Case {
    const char* body;
    const char* reply;
  };
  const Case cases[] = {
      {R"({"quietFrom":"08:00","quietTo":"09:00","quietWeekends":true})",
       R"({"managed":["quietHours","quietWeekends"],"ok":true})"},
      {R"({"quietFrom":"","quietTo":""})", R"({"managed":["quietHours"],"ok":true})"},
      {R"({"quietWeekends":true,"popupOn":"never"})", R"({"managed":["quietWeekends"],"ok":true})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(settingsRoute(t.app, settingsPost(c.body)).body, c.reply);
    EXPECT_EQ(t.app.cfg.QuietFrom, "22:00");
    EXPECT_EQ(t.app.cfg.QuietTo, "07:30");
    EXPECT_FALSE(t.app.cfg.QuietWeekends);
  }
  EXPECT_EQ(t.app.cfg.PopupOn, "never");  // what no policy decides still changes
  Config saved = decodeConfig(test::readFile(t.configFile()));
  EXPECT_EQ(saved.QuietFrom, "12:00");
  EXPECT_EQ(saved.QuietTo, "13:00");
  EXPECT_TRUE(saved.QuietWeekends);
  EXPECT_EQ(saved.PopupOn, "never");
  EXPECT_NE(diagnosticsRoute(t.app, get("/diagnostics"), false)
                .body.find("QuietHoursFrom = 22:00（HKLM）"),
            std::string::npos);

  // The policy goes away: the user's own quiet hours are back.
  setPolicy(t, {});
  settingsRoute(t.app, get("/settings"));
  EXPECT_EQ(t.app.cfg.QuietFrom, "12:00");
  EXPECT_EQ(t.app.cfg.QuietTo, "13:00");
  EXPECT_TRUE(t.app.cfg.QuietWeekends);
}

TEST(PolicyLayer, WithoutPolicyTheRepliesAreAsBefore) {
  TestApp t;
  loadConfig(t.app);
  refreshPolicy(t.app, true);
  EXPECT_EQ(settingsRoute(t.app, get("/settings")).body,
            "{\"autoHideSec\":0,\"hotkey\":\"Ctrl+Alt+R\",\"intervalSec\":30,\"ok\":true,"
            "\"popupOn\":\"new_any\","
            "\"quietFrom\":\"\",\"quietTo\":\"\",\"quietWeekends\":false,\"showNews\":false}\n");
  EXPECT_EQ(settingsRoute(t.app, settingsPost(R"({"popupOn":"never"})")).body, R"({"ok":true})");
  EXPECT_EQ(t.app.cfg.PopupOn, "never");
  EXPECT_TRUE(collectDiagnostics(t.app).policies.empty());
}

TEST(PolicyLayer, DiagnosticsListThePoliciesInForce) {
  TestApp t;
  loadConfig(t.app);
  setPolicy(t, {scope("HKLM", {{"DisableSelfUpdate", PolicyValue{std::int64_t{1}}}}),
                scope("HKCU", {{"ShowNews", PolicyValue{std::int64_t{0}}}})});
  auto r = diagnosticsRoute(t.app, get("/diagnostics.json"), true);
  EXPECT_NE(r.body.find(R"("name": "DisableSelfUpdate")"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find(R"("where": "HKCU")"), std::string::npos) << r.body;
  auto page = diagnosticsRoute(t.app, get("/diagnostics"), false);
  EXPECT_NE(page.body.find("DisableSelfUpdate = 1（HKLM）"), std::string::npos);
}

TEST(PolicyLayer, UpdateCheckOffAsksNothing) {
  for (bool off : {false, true}) {
    SCOPED_TRACE(off);
    TestApp t;
    loadConfig(t.app);
    t.app.links.portalBase = "https://localhost:1";  // nobody listens: a request fails
    if (off) setPolicy(t, {scope("HKLM", {{"DisableSelfUpdate", PolicyValue{std::int64_t{1}}}})});
    refreshPolicy(t.app, true);
    checkUpdate(t.app, true);
    EXPECT_EQ(t.fake.dialogs->shown().size(), off ? 0u : 1u);
    EXPECT_EQ(t.log().find("检查更新失败") != std::string::npos, !off) << t.log();
  }
}

TEST(PolicyLayer, StartAtLoginIsEnforcedBothWays) {
  for (bool forced : {false, true}) {
    TestApp t;
    t.fake.autostart->on = !forced;
    setPolicy(t, {scope("HKLM", {{"StartAtLogin", PolicyValue{std::int64_t{forced ? 1 : 0}}}})});
    refreshPolicy(t.app, true);
    enforceAutostartPolicy(t.app);
    EXPECT_EQ(t.fake.autostart->on.load(), forced);
  }
}

TEST(PolicyLayer, PortalBaseAndDomainsAtStartAndTheMachineInstallMarker) {
  TestApp t;
  std::string dir = joinPath(t.dir.path(), "Program Files");
  std::filesystem::create_directories(fsPath(dir));
  t.fake.system->selfPathValue = joinPath(dir, "pemra.exe");
  test::writeFile(joinPath(dir, kMachineInstallMarker), "");
  setPolicy(t, {scope("HKLM", {{"PortalBase", PolicyValue{"https://portal.other.edu/"}},
                               {"TrustedDomains", PolicyValue{"other.edu"}}})});
  refreshPolicy(t.app, true);
  EXPECT_EQ(t.app.links.portalBase, "https://portal.other.edu");
  EXPECT_EQ(t.app.links.trustedDomains, (std::array<std::string, 2>{"other.edu", "other.edu"}));
  EXPECT_TRUE(t.app.machineInstall);
}

}  // namespace
}  // namespace pemra
