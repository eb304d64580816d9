// One App over the fake back end, pointed at its own simulator namespace,
// with a token, recording views and a built menu.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.h"
#include "support/portal_sim.h"
#include "support/recording_views.h"
#include "support/test_app.h"
#include "tray/menu.h"

namespace pemra::test {

using nlohmann::json;

inline json item(const std::string& sn, const std::string& source = "",
                 const std::string& title = "") {
  return {{"sn", sn},
          {"source", source},
          {"title", title.empty() ? "T" + sn : title},
          {"url", "https://example.edu/i/" + sn}};
}

// A vector, not a braced json: {x} of one json value would be x itself, not [x].
inline json okList(const std::vector<json>& items) {
  return {{"json", {{"ok", true}, {"items", json(items)}}}};
}

class EngineTest : public ::testing::Test {
 protected:
  EngineTest() {
    auto p = std::make_unique<RecordingPanel>();
    auto b = std::make_unique<RecordingBadge>();
    panel = p.get(), badge = b.get();
    app.panel = std::move(p);
    app.badge = std::move(b);
    app.links.portalBase = ns.base();
    app.cfg.Token = "tok-1";
    buildMenu(app);
  }

  // Replaces the replies of one route; each element is one reply in turn.
  void route(const std::string& key, const json& replies) {
    routes_[key] = replies;
    flush();
  }
  void pending(const std::vector<json>& items) {
    route("GET /portal/api/app/pending_all", okList(items));
  }
  void notices(const std::vector<json>& items) {
    route("GET /portal/api/app/notices/unread", okList(items));
  }
  void news(const std::vector<json>& items) { route("GET /portal/api/app/news", okList(items)); }

  int requestsTo(const std::string& method, const std::string& path) const {
    int n = 0;
    for (const auto& r : ns.requests())
      if (r.value("method", "") == method && r.value("path", "") == path) ++n;
    return n;
  }
  int pendingRequests() const { return requestsTo("GET", "/portal/api/app/pending_all"); }

  std::string title(std::optional<platform::TrayEntry> e) const {
    auto s = t.fake.tray->entry(e.value());
    return s ? s->title : "";
  }
  std::vector<std::string> seen() {
    std::lock_guard lk(app.stateMu);
    return app.cfg.Seen.value_or(std::vector<std::string>{});
  }
  int saves() const { return t.fake.system->durableWrites.load(); }

  TestApp t;
  App& app = t.app;
  SimNamespace ns{::testing::UnitTest::GetInstance()->current_test_info()->name()};
  RecordingPanel* panel;
  RecordingBadge* badge;

 private:
  // The simulator notices a new script by inode, size and mtime; a quick
  // rewrite can reuse the inode within one mtime tick, so every version is
  // made one byte longer than the last.
  void flush() { ns.script({{"routes", routes_}, {"pad", std::string(++writes_, ' ')}}); }
  int writes_ = 0;
  json routes_ = json::object();
};

}  // namespace pemra::test
