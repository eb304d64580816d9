// The card that asks for a new token: shown once, on top, while the portal
// refuses the saved token; its row opens the settings page.
#include <gtest/gtest.h>

#include "panel/panel_fixture.h"

namespace pemra::test {
namespace {

class StateCard : public PanelFixture {
 protected:
  StateCard() {
    t.app.hooks.openSetupPage = [this] { ++settingsPages; };
  }
  std::vector<std::string> keys() {
    std::vector<std::string> k;
    for (const auto& c : panel->snapshot().visible) k.push_back(c.key);
    return k;
  }
  int settingsPages = 0;
};

TEST_F(StateCard, ARefusedTokenShowsOneCardOnTopThatOpensTheSettingsPage) {
  panel->panelUpdate(items(2), false);
  panel->panelHide();
  panel->stateCard(PortalState::TokenInvalid);
  auto v = panel->snapshot();
  ASSERT_EQ(keys(), (std::vector<std::string>{"token", "approval"}));
  const cardSec& card = v.visible[0];
  EXPECT_EQ(card.title, "需要重新设置令牌");
  EXPECT_EQ(card.badge, "");
  EXPECT_EQ(card.titles, std::vector<std::string>{"令牌无效或已撤销，请重新设置"});
  EXPECT_EQ(card.subs, std::vector<std::string>{"点这里打开设置页，换上新的令牌"});
  EXPECT_EQ(card.footer, "换好令牌后马上恢复提醒 · 右上角 × 收起");
  EXPECT_EQ(card.top, 14);
  EXPECT_TRUE(v.shown);
  EXPECT_TRUE(win->visible());

  click(100, 70);  // its row
  EXPECT_EQ(settingsPages, 1);
  EXPECT_TRUE(links().empty());
  click(100, 14 + 116 + 14 + 60);  // the approval card's first row still opens its link
  EXPECT_EQ(links(), std::vector<std::string>{"https://portal.example.edu/i/0"});
}

TEST_F(StateCard, OnceOnlyAndGoneWithTheState) {
  panel->stateCard(PortalState::TokenInvalid);
  const int updates = win->countOf("update");
  panel->stateCard(PortalState::TokenInvalid);  // no second pop-up
  EXPECT_EQ(win->countOf("update"), updates);

  click(350, 30);  // closed by the user: it stays closed
  EXPECT_TRUE(keys().empty());
  panel->stateCard(PortalState::TokenInvalid);
  panel->panelUpdate(items(1), true);  // reopening the lists leaves it closed
  EXPECT_EQ(keys(), std::vector<std::string>{"approval"});

  panel->stateCard(PortalState::Ok);
  panel->stateCard(PortalState::Offline);  // offline has no card
  EXPECT_EQ(keys(), std::vector<std::string>{"approval"});
  // The next refusal shows it again, open.
  panel->stateCard(PortalState::TokenInvalid);
  EXPECT_EQ(keys(), (std::vector<std::string>{"token", "approval"}));
  panel->stateCard(PortalState::Ok);
  EXPECT_EQ(keys(), std::vector<std::string>{"approval"});
}

}  // namespace
}  // namespace pemra::test
