// The emblem as the badge reads it: decoding, the premultiplied reads and the crop rule.
#include <gtest/gtest.h>

#include "badge/logo.h"

namespace pemra {

void PrintTo(const LogoCrop& c, std::ostream* os) {
  *os << "(" << c.minX << ", " << c.minY << ")-(" << c.maxX << ", " << c.maxY << ")";
}

namespace {

LogoImage imageWithAlpha(int w, int h, std::uint8_t background,
                         std::initializer_list<std::pair<int, int>> opaque) {
  RgbaImage raw{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, 0)};
  for (std::size_t i = 3; i < raw.rgba.size(); i += 4) raw.rgba[i] = background;
  for (auto [x, y] : opaque) raw.rgba[4 * (static_cast<std::size_t>(y) * w + x) + 3] = 12;
  return toLogoImage(raw);
}

TEST(Logo, BuiltInEmblemDecodesWithItsCrop) {
  auto logo = loadEmblem();
  ASSERT_TRUE(logo.has_value()) << logo.error();
  EXPECT_EQ(logo->img.width, 159);
  EXPECT_EQ(logo->img.height, 160);
  EXPECT_EQ(logo->crop, (LogoCrop{2, 1, 157, 156}));
  EXPECT_EQ(logo->crop.width(), 155);
  EXPECT_EQ(logo->crop.height(), 155);
}

TEST(Logo, CropRule) {
  struct Case {
    const char* name;
    LogoImage img;
    LogoCrop want;
  };
  const Case cases[] = {
      // Alpha 11 everywhere: nothing qualifies, the whole picture is shown.
      {"nothing qualifies", imageWithAlpha(10, 8, 11, {}), {0, 0, 10, 8}},
      // A 6 x 3 box becomes a 6 x 6 square centred on it, reaching above the top.
      {"wide box", imageWithAlpha(20, 10, 0, {{3, 2}, {8, 4}}), {2, 0, 8, 6}},
      // A one-column box on the left edge gives a square reaching outside the picture.
      {"left column", imageWithAlpha(10, 10, 0, {{0, 0}, {0, 9}}), {-5, -1, 5, 9}},
      {"one pixel", imageWithAlpha(5, 5, 0, {{4, 4}}), {4, 4, 5, 5}},
  };
  for (const Case& c : cases) EXPECT_EQ(logoCrop(c.img), c.want) << c.name;
}

TEST(Logo, ReadsAreSixteenBitPremultipliedShiftedDown) {
  struct Case {
    std::uint8_t r, g, b, a;
    LogoPixel want;
  };
  const Case cases[] = {
      {255, 255, 255, 255, {255, 255, 255, 255}},
      // 200 x 257 x 128 / 255 = 25800, which is 100 after the shift.
      {200, 100, 50, 128, {100, 50, 25, 128}},
      {255, 0, 1, 1, {1, 0, 0, 1}},
      {90, 90, 90, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    LogoImage img = toLogoImage(RgbaImage{1, 1, {c.r, c.g, c.b, c.a}});
    LogoPixel p = img.at(0, 0);
    EXPECT_EQ(p.r, c.want.r);
    EXPECT_EQ(p.g, c.want.g);
    EXPECT_EQ(p.b, c.want.b);
    EXPECT_EQ(p.a, c.want.a);
  }
}

TEST(Logo, OutsideThePictureReadsTransparent) {
  LogoImage img = toLogoImage(RgbaImage{1, 1, {255, 255, 255, 255}});
  EXPECT_EQ(img.at(0, 0).a, 255);
  for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {1, 0}, {0, 1}}) EXPECT_EQ(img.at(x, y).a, 0);
}

TEST(Logo, BrokenPngIsRefusedWithAText) {
  const unsigned char junk[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
  auto r = decodePng(junk);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("图片解码失败"), std::string::npos);
}

}  // namespace
}  // namespace pemra
