// A panel stand-in that records what the settings server and the demo gave it.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "reminder/views.h"

namespace pemra::test {

class RecordingPanel : public PanelPort {
 public:
  void relayout(bool) override {}
  void panelHide() override {}
  struct Fill {
    std::string section;
    std::vector<Item> items;
    bool show;
  };
  void panelUpdate(const std::vector<Item>& items, bool show) override {
    add("approval", items, show);
  }
  void noticeUpdate(const std::vector<Item>& items, bool show) override {
    add("notice", items, show);
  }
  void newsUpdate(const std::vector<Item>& items, bool show) override { add("news", items, show); }
  std::vector<Fill> fills() const {
    std::lock_guard lk(mu_);
    return fills_;
  }

 private:
  void add(const char* section, const std::vector<Item>& items, bool show) {
    std::lock_guard lk(mu_);
    fills_.push_back({section, items, show});
  }
  mutable std::mutex mu_;
  std::vector<Fill> fills_;
};

}  // namespace pemra::test
