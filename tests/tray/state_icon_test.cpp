// The tray icon of a state: every picture of the program's icon with the
// state's mark in its lower right corner, the rest as it was; and the menu
// port's first line, tooltip and icon as the state comes and goes.
#include "tray/state_icon.h"

#include <gtest/gtest.h>

#include "badge/logo.h"
#include "reminder/engine_fixture.h"
#include "reminder/refresh.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "tray/menu.h"

namespace pemra::test {
namespace {

std::vector<std::uint8_t> trayIco() {
  std::string ico = readFile(testPath("PEMRA_SOURCE_DIR") + "/assets/tray.ico");
  return {ico.begin(), ico.end()};
}

struct Picture {
  int size;
  RgbaImage img;
};

std::vector<Picture> pictures(const std::vector<std::uint8_t>& ico) {
  std::vector<Picture> out;
  const unsigned count = ico[4] | ico[5] << 8;
  for (unsigned i = 0; i < count; ++i) {
    const std::size_t e = 6 + 16 * i;
    auto u32 = [&](std::size_t at) {
      return static_cast<std::uint32_t>(ico[at] | ico[at + 1] << 8 | ico[at + 2] << 16 |
                                        ico[at + 3] << 24);
    };
    auto img = decodePng(std::span(ico).subspan(u32(e + 12), u32(e + 8)));
    EXPECT_TRUE(img) << i;
    if (img) out.push_back({ico[e] == 0 ? 256 : ico[e], *img});
  }
  return out;
}

std::array<int, 4> rgba(const RgbaImage& img, int x, int y) {
  const std::uint8_t* p = &img.rgba[4 * (static_cast<std::size_t>(y) * img.width + x)];
  return {p[0], p[1], p[2], p[3]};
}

TEST(StateIcon, EveryPictureGetsTheMarkInItsCornerAndKeepsTheRest) {
  const auto ico = trayIco();
  const auto plain = pictures(ico);
  ASSERT_EQ(plain.size(), 7u);
  struct Case {
    StateMark mark;
    std::array<int, 3> colour;  // the mark's main colour
    double u, v;                // where in the mark it is found
  } cases[] = {{StateMark::Warning, {255, 194, 26}, 0.33, 0.72},
               {StateMark::Offline, {107, 114, 128}, 0.5, 0.25}};
  for (const auto& c : cases) {
    const auto marked = pictures(markedIcon(ico, c.mark));
    ASSERT_EQ(marked.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
      const int n = plain[i].size;
      ASSERT_EQ(marked[i].size, n);
      ASSERT_EQ(marked[i].img.width, n);
      const int side = static_cast<int>(std::lround(n * kIconMarkShare));
      const int from = n - side;
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
          if (x < from || y < from)
            ASSERT_EQ(rgba(marked[i].img, x, y), rgba(plain[i].img, x, y))
                << n << ": " << x << "," << y;
      auto p = rgba(marked[i].img, from + static_cast<int>(c.u * side),
                    from + static_cast<int>(c.v * side));
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], c.colour[k], n < 24 ? 40 : 14) << n;
      EXPECT_EQ(p[3], 255) << n;
    }
  }
}

TEST(StateIcon, BytesWithoutAPictureItCanReadGiveNothing) {
  const auto ico = trayIco();
  // One entry that points at a 40-byte BMP header instead of a PNG.
  std::vector<std::uint8_t> bmpOnly = {0, 0,  1, 0,  1, 0, 16, 16, 0, 0, 1,
                                       0, 32, 0, 40, 0, 0, 0,  22, 0, 0, 0};
  bmpOnly.resize(22 + 40, 0);
  bmpOnly[22] = 40;
  const std::vector<std::vector<std::uint8_t>> bad = {
      {},
      {0, 0, 1, 0, 0, 0},                                        // no pictures
      {0, 0, 2, 0, 1, 0},                                        // a cursor file
      std::vector<std::uint8_t>(ico.begin(), ico.begin() + 40),  // cut inside the directory
      bmpOnly,
  };
  for (std::size_t i = 0; i < bad.size(); ++i)
    EXPECT_TRUE(markedIcon(bad[i], StateMark::Warning).empty()) << i;
}

class StateMenu : public EngineTest {
 protected:
  StateMenu() { t.fake.tray->builtinIcon = trayIco(); }
  MenuView view(PortalState s) {
    MenuView v = menuView(app);
    v.portal = s;
    return v;
  }
};

TEST_F(StateMenu, TheStatesFirstLineTooltipAndIconComeAndGo) {
  {
    std::lock_guard lk(app.stateMu);
    app.engine.pendingList = {Item{.SN = "A1", .Title = "T"}};
    app.engine.lastCheck = "09:00";
  }
  app.menuPort->menuUpdate(view(PortalState::Ok), MenuMoment::Checked);
  const std::string tip = t.fake.tray->tooltip();
  EXPECT_EQ(tip, "Pemra · 待办 1 条 · 公告 0 条 · 上次 09:00");
  struct Step {
    PortalState state;
    MenuMoment moment;
    std::string header, tooltip;
  } steps[] = {
      {PortalState::Offline, MenuMoment::CheckFailed, "连不上门户，稍后自动重试",
       "Pemra · 连不上门户，稍后自动重试"},
      {PortalState::TokenInvalid, MenuMoment::Refreshed, "令牌无效或已撤销，请重新设置",
       "Pemra · 令牌无效或已撤销，请重新设置"},
      {PortalState::TokenInvalid, MenuMoment::Held, "令牌无效或已撤销，请重新设置",
       "Pemra · 令牌无效或已撤销，请重新设置"},
      // A state that ends on a failed check puts back what the lists say.
      {PortalState::Ok, MenuMoment::CheckFailed, "待你审批 1 条", tip},
  };
  const std::vector<std::uint8_t> warn = markedIcon(trayIco(), StateMark::Warning);
  const std::vector<std::uint8_t> off = markedIcon(trayIco(), StateMark::Offline);
  for (const auto& s : steps) {
    app.menuPort->menuUpdate(view(s.state), s.moment);
    EXPECT_EQ(title(app.menu.pendingHdr), s.header);
    EXPECT_EQ(t.fake.tray->tooltip(), s.tooltip);
    const auto& want = s.state == PortalState::TokenInvalid ? warn
                       : s.state == PortalState::Offline    ? off
                                                            : trayIco();
    EXPECT_EQ(t.fake.tray->icon(), want) << s.header;
  }
}

TEST_F(StateMenu, AHeldCheckSaysUntilWhenOnTheLastCheckLine) {
  MenuView v = view(PortalState::Ok);
  v.lastCheck = "检查失败：服务返回 429";
  v.heldUntil = "09:02";
  app.menuPort->menuUpdate(v, MenuMoment::Held);
  EXPECT_EQ(title(app.menu.lastCheckItem), "门户要求暂缓 · 09:02 后再检查");
  // The hold over by the time the line is drawn: the failure stands.
  v = view(PortalState::Ok);
  v.lastCheck = "检查失败：服务返回 429";
  app.menuPort->menuUpdate(v, MenuMoment::Held);
  EXPECT_EQ(title(app.menu.lastCheckItem), "检查失败：服务返回 429");
}

}  // namespace
}  // namespace pemra::test
