// A Panel over the fake back end, its window task started and its window
// found, plus small helpers to make items and to send mouse events.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "context/metrics.h"
#include "panel/panel.h"
#include "support/recording_views.h"
#include "support/test_app.h"

namespace pemra::test {

inline Item item(std::string title, std::string url = "https://portal.example.edu/x") {
  Item it;
  it.Title = std::move(title);
  it.URL = std::move(url);
  return it;
}

inline std::vector<Item> items(int n, const std::string& prefix = "事项") {
  std::vector<Item> v;
  for (int i = 0; i < n; ++i)
    v.push_back(
        item(prefix + std::to_string(i), "https://portal.example.edu/i/" + std::to_string(i)));
  return v;
}

class PanelFixture : public ::testing::Test {
 protected:
  explicit PanelFixture(double scale = 1.0) { t.app.ui = uiMetricsFor(scale); }

  void SetUp() override {
    auto b = std::make_unique<RecordingBadge>();
    badge = b.get();
    t.app.badge = std::move(b);
    auto p = std::make_unique<Panel>(t.app);
    panel = p.get();
    t.app.panel = std::move(p);
    panel->openLink = [this](const std::string& link) {
      std::lock_guard lk(mu);
      opened.push_back(link);
    };
    panel->lastCheckText = [] { return std::string("09:00"); };
    if (startWindow) {
      panel->startPanel();
      win = adoptedWindow();
      ASSERT_TRUE(win);
    }
  }

  // The next panel window once the panel has taken it, which happens a moment
  // after the system made it.
  std::shared_ptr<fake::FakeWindow> adoptedWindow(std::shared_ptr<fake::FakeWindow> old = {}) {
    for (int i = 0; i < 5000; ++i) {
      auto w = t.fake.windows->lastWindow("RavoApprovalPanel");
      if (w && w != old && w->exists() && panel->window() == w) return w;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return nullptr;
  }

  void move(int x, int y) {
    ASSERT_TRUE(win->deliver([=](platform::WindowEvents& e) { e.onMouseMove({x, y}); }));
  }
  void click(int x, int y) {
    ASSERT_TRUE(win->deliver([=](platform::WindowEvents& e) { e.onLeftUp({x, y}); }));
  }
  std::vector<std::string> links() {
    std::lock_guard lk(mu);
    return opened;
  }

  std::mutex mu;
  std::vector<std::string> opened;
  bool startWindow = true;
  TestApp t;
  Panel* panel = nullptr;
  RecordingBadge* badge = nullptr;
  std::shared_ptr<fake::FakeWindow> win;
};

}  // namespace pemra::test
