// A TestApp whose portal is one simulator namespace, with the update folder in
// the test's temp folder and the tray's two update entries in place (hidden,
// as the menu creates them). Routes are collected and sent as one script.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/file.h"
#include "platform/sha256.h"
#include "portal/portal_client.h"
#include "support/portal_sim.h"
#include "support/test_app.h"
#include "update/digest.h"
#include "update/manifest.h"
#include "update/update_state.h"
#include "util/base64.h"
#include "util/paths.h"

namespace pemra::test {

inline std::string sha256Hex(std::string_view bytes) {
  auto run = platform::makeNativeSha256()->begin();
  (*run)->update(bytes);
  return hexDigest(*(*run)->finish());
}

// A stand-in installer: bytes that differ per name, large enough for several reads.
inline std::string installerBytes(const std::string& tag = "2.0.17") {
  std::string out = "MZ-stand-in-installer-" + tag + "\n";
  while (out.size() < 150000) out += "padding " + tag + " " + std::to_string(out.size()) + "\n";
  return out;
}

class UpdateTest : public ::testing::Test {
 protected:
  UpdateTest() {
    app.links.portalBase = sim.base();
    // A release's signing settings are not the simulator's: each test sets its own.
    app.update->trust = {};
    t.fake.system->setEnv("LOCALAPPDATA", platform::joinPath(t.dir.path(), "local"));
    platform::Tray& tray = *t.fake.platform.tray;
    app.menu.updateItem = tray.addEntry("⬆ 立即更新", "");
    tray.hide(*app.menu.updateItem);
    app.menu.skipItem = tray.addEntry("这个版本以后再说", "");
    tray.hide(*app.menu.skipItem);
  }

  std::string updatesDir() const {
    return platform::joinPath(
        platform::joinPath(platform::joinPath(t.dir.path(), "local"), "RavoApprovalTray"),
        "updates");
  }
  std::string installerPath(const std::string& latest = "2.0.17") const {
    return platform::joinPath(updatesDir(), "ravo-approval-tray-setup-" + latest + ".exe");
  }

  // Serves bytes at /downloads/<name> (with extra reply keys) and returns its address.
  std::string serve(const std::string& name, const std::string& bytes,
                    nlohmann::json extra = nlohmann::json::object()) {
    extra["body_b64"] = base64Encode(bytes);
    routes["GET /downloads/" + name] = extra;
    apply();
    return sim.base() + "/downloads/" + name;
  }
  void route(const std::string& key, nlohmann::json reply) {
    routes[key] = std::move(reply);
    apply();
  }
  void apply() { sim.script({{"routes", routes}}); }

  // Requests for the installer that reached the simulator.
  int downloads() const {
    int n = 0;
    for (const auto& r : sim.requests())
      if (r.value("path", "").starts_with("/downloads/")) ++n;
    return n;
  }

  UpdateManifest manifest(const std::string& latest, const std::string& url, const std::string& sha,
                          std::int64_t size) const {
    UpdateManifest m;
    m.Latest = latest;
    m.URL = url;
    m.SHA256 = sha;
    m.Size = size;
    m.Notes = "修复了若干问题";
    return m;
  }

  platform::TrayEntryState entry(std::optional<platform::TrayEntry> e) const {
    return *t.fake.tray->entry(*e);
  }

  TestApp t;
  App& app = t.app;
  SimNamespace sim{::testing::UnitTest::GetInstance()->current_test_info()->name()};
  nlohmann::json routes = nlohmann::json::object();
};

}  // namespace pemra::test
