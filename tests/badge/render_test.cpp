// The badge image, pixel by pixel: the emblem disc with its white backing, the
// count discs, their digits and the three count cases.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "badge/badge_reference.h"
#include "badge/badge_render.h"
#include "badge/emblem_data.h"
#include "badge/logo.h"

namespace pemra {
namespace {

struct Bgra {
  int b, g, r, a;
  bool operator==(const Bgra&) const = default;
};

void PrintTo(const Bgra& p, std::ostream* os) {
  *os << "bgra(" << p.b << ", " << p.g << ", " << p.r << ", " << p.a << ")";
}

Bgra at(const BadgeImage& img, int S, int x, int y) {
  const std::uint8_t* p = &img[4 * (static_cast<std::size_t>(x) + S * y)];
  return {p[0], p[1], p[2], p[3]};
}

const Logo& emblem() {
  static const Logo logo = *loadEmblem();
  return logo;
}

// A picture of one straight colour everywhere, cropped whole.
Logo uniformLogo(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  RgbaImage raw{16, 16, {}};
  for (int i = 0; i < 16 * 16; ++i) raw.rgba.insert(raw.rgba.end(), {r, g, b, a});
  Logo logo;
  logo.img = toLogoImage(raw);
  logo.crop = {0, 0, 16, 16};
  return logo;
}

struct Box {
  int x0, y0, x1, y1;  // inclusive
  bool operator==(const Box&) const = default;
};

void PrintTo(const Box& b, std::ostream* os) {
  *os << "(" << b.x0 << ", " << b.y0 << ")-(" << b.x1 << ", " << b.y1 << ")";
}

// The bounding box of the pure white pixels inside a disc; glyph dots are the
// only pure white there, since the disc replaces the emblem's colours.
Box whiteBox(const BadgeImage& img, int S, double cx, double cy, double r) {
  Box b{S, S, -1, -1};
  for (int y = 0; y < S; ++y)
    for (int x = 0; x < S; ++x) {
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      if (dx * dx + dy * dy > r * r) continue;
      if (at(img, S, x, y) != Bgra{255, 255, 255, 255}) continue;
      b = {std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x), std::max(b.y1, y)};
    }
  return b;
}

// "0123456789" in single-pixel dots, one blank column between glyphs.
const std::array<std::string, 7> kDigitRows = {
    "01110 00100 01110 11111 00010 11111 00110 11111 01110 01110",
    "10001 01100 10001 00010 00110 10000 01000 00001 10001 10001",
    "10011 00100 00001 00100 01010 11110 10000 00010 10001 10001",
    "10101 00100 00010 00010 10010 00001 11110 00100 01110 01111",
    "11001 00100 00100 00001 11111 00001 10001 01000 10001 00001",
    "10001 00100 01000 10001 00010 10001 10001 01000 10001 00010",
    "01110 01110 11111 01110 00010 01110 01110 01000 01110 01100",
};

// Whether pixel (x, y) is a dot of text drawn with its glyph box at (x0, y0).
bool inkAt(const std::string& text, int x0, int y0, int dot, int x, int y) {
  const int cell = 5 * dot + 1;
  if (x < x0 || y < y0 || y >= y0 + 7 * dot) return false;
  const std::size_t i = static_cast<std::size_t>((x - x0) / cell);
  const int k = (x - x0) % cell / dot;
  if (i >= text.size() || (x - x0) % cell >= 5 * dot) return false;
  return kDigitRows[(y - y0) / dot][6 * (text[i] - '0') + k] == '1';
}

TEST(DigitGlyphs, AreDrawnAsTabled) {
  const auto& want = kDigitRows;
  const int S = 64;
  BadgeImage img(S * S * 4, 0);
  // 59 columns wide and 7 high: x starts at 29 - 29 and the top at 3 - 3.
  drawDigitsS(img, S, "0123456789", 29, 3, 1);
  for (int y = 0; y < S; ++y)
    for (int x = 0; x < S; ++x) {
      const bool dot = y < 7 && x < 59 && want[y][x] == '1';
      EXPECT_EQ(at(img, S, x, y), (dot ? Bgra{255, 255, 255, 255} : Bgra{0, 0, 0, 0}))
          << x << "," << y;
    }
}

TEST(DigitGlyphs, OtherCharactersLeaveTheirPlaceEmpty) {
  const int S = 40;
  BadgeImage img(S * S * 4, 0);
  // Three places of 5 + 1 columns from x = 20 - 8; the middle one has no glyph.
  drawDigitsS(img, S, "1-1", 20, 10, 1);
  for (int x = 12; x < 30; ++x) {
    const bool centreDot = x == 14 || x == 26;  // row 3 of "1" is "00100"
    EXPECT_EQ(at(img, S, x, 10).a, centreDot ? 255 : 0) << x;
  }
}

TEST(DigitGlyphs, AreClippedAtTheImageEdges) {
  const int S = 8;
  BadgeImage img(S * S * 4, 0);
  // An "8" of 2-pixel dots from (-5, -7): the image shows part of its row 3, "01110".
  drawDigitsS(img, S, "8", 0, 0, 2);
  EXPECT_EQ(at(img, S, 0, 0).a, 255);
  EXPECT_EQ(at(img, S, 2, 0).a, 255);
  EXPECT_EQ(at(img, S, 3, 0).a, 0);
  EXPECT_EQ(at(img, S, 0, 1).a, 0);
  // One from (3, 1) runs past the right and bottom edges.
  drawDigitsS(img, S, "8", 8, 8, 2);
  EXPECT_EQ(at(img, S, 7, 7).a, 255);
}

TEST(FmtCount, CapsAtNinetyNine) {
  const std::pair<int, const char*> cases[] = {{0, "0"},   {7, "7"},    {12, "12"},
                                               {99, "99"}, {100, "99"}, {150, "99"}};
  for (auto [n, want] : cases) EXPECT_EQ(fmtCount(n), want) << n;
}

TEST(BadgeRender, EmblemAloneIsADiscWithValidPremultipliedPixels) {
  for (int S : {60, 75, 90, 120}) {
    const BadgeImage img = renderBadgeImage(emblem(), S, 0, 0);
    ASSERT_EQ(img.size(), static_cast<std::size_t>(S) * S * 4);
    const double R = S * 0.5 - 0.5;
    int opaque = 0;
    for (int y = 0; y < S; ++y)
      for (int x = 0; x < S; ++x) {
        const Bgra p = at(img, S, x, y);
        const double dx = x + 0.5 - S * 0.5, dy = y + 0.5 - S * 0.5;
        if (dx * dx + dy * dy > R * R) {
          EXPECT_EQ(p, (Bgra{0, 0, 0, 0})) << S << ":" << x << "," << y;
        }
        EXPECT_LE(p.b, p.a) << S << ":" << x << "," << y;
        EXPECT_LE(p.g, p.a) << S << ":" << x << "," << y;
        EXPECT_LE(p.r, p.a) << S << ":" << x << "," << y;
        opaque += p.a == 255;
      }
    EXPECT_EQ(at(img, S, S / 2, S / 2).a, 255) << S;
    EXPECT_GT(opaque, S * S / 2) << S;  // the emblem fills most of the disc
  }
}

TEST(BadgeRender, BuiltInEmblemAloneAtScaleOne) {
  // Values worked out from the PNG's bytes by a separate reading of the rule.
  struct Case {
    int x, y;
    Bgra want;
  };
  const Case cases[] = {
      {30, 30, {175, 107, 68, 255}},  // the centre: deep blue
      {20, 45, {151, 67, 20, 255}},  {55, 40, {123, 49, 12, 255}},
      {10, 8, {205, 103, 40, 240}},  // the soft edge
      {2, 20, {217, 122, 52, 217}},  // the soft edge, blue held at the alpha byte
      {8, 8, {0, 0, 0, 0}},          // outside the disc
  };
  const BadgeImage img = renderBadgeImage(emblem(), 60, 0, 0);
  for (const Case& c : cases) EXPECT_EQ(at(img, 60, c.x, c.y), c.want) << c.x << "," << c.y;
}

TEST(BadgeRender, EmblemPixelsOfUniformPictures) {
  struct Case {
    const char* name;
    Logo logo;
    int x, y;
    Bgra want;
  };
  const Case cases[] = {
      // Inside the soft edge an opaque picture shows its own colour.
      {"opaque centre", uniformLogo(200, 20, 10, 255), 30, 30, {10, 20, 200, 255}},
      // On the soft edge (cover 0.9407) the colour is lifted by the backing.
      {"opaque rim", uniformLogo(200, 20, 10, 255), 10, 8, {14, 25, 213, 244}},
      // White would come out at 270: it is held at the alpha byte.
      {"white rim", uniformLogo(255, 255, 255, 255), 10, 8, {244, 244, 244, 244}},
      // Only the backing: 30 % white, premultiplied.
      {"transparent centre", uniformLogo(90, 90, 90, 0), 30, 30, {76, 76, 76, 76}},
      {"outside the disc", uniformLogo(200, 20, 10, 255), 0, 0, {0, 0, 0, 0}},
      {"just outside the disc", uniformLogo(200, 20, 10, 255), 0, 29, {0, 0, 0, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(at(renderBadgeImage(c.logo, 60, 0, 0), 60, c.x, c.y), c.want) << c.name;
}

TEST(BadgeRender, TheThreeCountCasesAtScaleOne) {
  const int S = 60;
  const Bgra red{57, 57, 229, 255}, orange{0, 159, 245, 255};
  struct Disc {
    double cx, cy, r;
    Bgra colour;
    std::string text;
    int x0, y0, dot;  // the glyph box's top-left corner
  };
  struct Case {
    int pending, notices;
    std::vector<Disc> discs;
    bool bottomLeftUntouched;
  };
  const Case cases[] = {
      {7, 0, {{48, 12, 11, red, "7", 43, 5, 2}}, true},
      {150, 0, {{48, 12, 11, red, "99", 38, 5, 2}}, true},
      {0, 5, {{48, 12, 11, orange, "5", 43, 5, 2}}, true},
      {3, 12, {{48, 12, 11, red, "3", 43, 5, 2}, {11, 48, 9.5, orange, "12", 6, 45, 1}}, false},
  };
  const BadgeImage plain = renderBadgeImage(emblem(), S, 0, 0);
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.pending) + "/" + std::to_string(c.notices);
    const BadgeImage img = renderBadgeImage(emblem(), S, c.pending, c.notices);
    for (const Disc& d : c.discs) {
      // Where the disc's cover is whole, a pixel is a dot or the disc's colour.
      for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x) {
          const double dx = x + 0.5 - d.cx, dy = y + 0.5 - d.cy;
          if (d.r - (dx * dx + dy * dy) / d.r < 1) continue;
          const Bgra want =
              inkAt(d.text, d.x0, d.y0, d.dot, x, y) ? Bgra{255, 255, 255, 255} : d.colour;
          EXPECT_EQ(at(img, S, x, y), want) << name << " " << x << "," << y;
        }
    }
    if (!c.bottomLeftUntouched) continue;
    for (int y = 36; y < S; ++y)
      for (int x = 0; x < 24; ++x)
        EXPECT_EQ(at(img, S, x, y), at(plain, S, x, y)) << name << " " << x << "," << y;
  }
  // Nothing to count: the emblem alone.
  EXPECT_EQ(renderBadgeImage(emblem(), S, 0, 0), plain);
}

TEST(BadgeRender, DiscRimOverOpaqueEmblemKeepsAlphaAndTakesDarkerColour) {
  const int S = 60;
  const BadgeImage plain = renderBadgeImage(emblem(), S, 0, 0);
  const BadgeImage img = renderBadgeImage(emblem(), S, 3, 0);
  // Rim pixels of the red disc centred at (48, 12), with cover 0.9545, 0.7727 and 0.4091.
  struct Case {
    int x, y;
    Bgra want;
  };
  const Case cases[] = {
      {37, 12, {54, 54, 218, 255}}, {37, 13, {44, 44, 176, 255}}, {37, 14, {23, 23, 93, 255}}};
  for (const Case& c : cases) {
    ASSERT_EQ(at(plain, S, c.x, c.y).a, 255) << c.x << "," << c.y;
    EXPECT_EQ(at(img, S, c.x, c.y), c.want) << c.x << "," << c.y;
  }
  // Over the transparent corner the same rim raises alpha to cover x 255.
  ASSERT_EQ(at(plain, S, 48, 1).a, 0);
  EXPECT_EQ(at(img, S, 48, 1), (Bgra{54, 54, 218, 243}));
}

TEST(BadgeRender, DiscsKeepTheirPixelSizeAtLargerScales) {
  const int S = 120;
  const BadgeImage img = renderBadgeImage(emblem(), S, 7, 8);
  // "7" inks columns 0-4 of its box at (103, 5); "8" columns 0-4 of its box at (9, 105).
  EXPECT_EQ(whiteBox(img, S, 108, 12, 11), (Box{103, 5, 112, 18}));
  EXPECT_EQ(whiteBox(img, S, 11, 108, 9.5), (Box{9, 105, 13, 111}));
}

// The benchmark's direct reference must give the shipped bytes, for the
// built-in emblem and for a picture whose crop reaches past its edges.
TEST(BadgeRender, MatchesTheDirectReference) {
  const RgbaImage pic = *decodePng({kEmblemPng, kEmblemPngSize});
  const Logo logo = emblem();
  Logo offset = logo;
  offset.crop = {-10, 20, 170, 200};
  struct Case {
    int S, pending, notices;
  };
  const Case cases[] = {{60, 0, 0},    {60, 7, 0},  {60, 0, 3},
                        {60, 150, 99}, {90, 12, 4}, {120, 3, 12}};
  for (const Case& c : cases) {
    // Compared whole: a mismatch would print thousands of bytes.
    EXPECT_TRUE(renderBadgeImage(logo, c.S, c.pending, c.notices) ==
                reference::badge(pic, logo.crop, c.S, c.pending, c.notices))
        << c.S << " " << c.pending << " " << c.notices;
    EXPECT_TRUE(renderBadgeImage(offset, c.S, c.pending, c.notices) ==
                reference::badge(pic, offset.crop, c.S, c.pending, c.notices))
        << "offset crop, " << c.S;
  }
}

}  // namespace
}  // namespace pemra
