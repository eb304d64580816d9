// The Linux tray takes the state icons the core makes like its own icon: the
// picture it shows carries the mark in its lower right corner.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/linux/ico_image.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "tray/state_icon.h"

namespace pemra::test {
namespace {

using Rgba = std::array<int, 4>;

Rgba pixel(GdkPixbuf* p, int x, int y) {
  const guchar* row = gdk_pixbuf_get_pixels(p) + y * gdk_pixbuf_get_rowstride(p);
  const guchar* px = row + x * gdk_pixbuf_get_n_channels(p);
  return {px[0], px[1], px[2], gdk_pixbuf_get_has_alpha(p) ? px[3] : 255};
}

TEST(LinuxTrayIcon, TheMarkedIconShowsItsMarkAndTheRestOfTheIcon) {
  std::string file = readFile(testPath("PEMRA_SOURCE_DIR") + "/assets/tray.ico");
  std::vector<std::uint8_t> ico(file.begin(), file.end());
  GdkPixbuf* plain = linux_backend::icoPicture(ico, 64);
  ASSERT_TRUE(plain);
  struct Case {
    StateMark mark;
    Rgba colour;
    double u, v;
  } cases[] = {{StateMark::Warning, {255, 194, 26, 255}, 0.33, 0.72},
               {StateMark::Offline, {107, 114, 128, 255}, 0.5, 0.25}};
  for (const auto& c : cases) {
    std::vector<std::uint8_t> marked = markedIcon(ico, c.mark);
    GdkPixbuf* p = linux_backend::icoPicture(marked, 64);
    ASSERT_TRUE(p);
    ASSERT_EQ(gdk_pixbuf_get_width(p), 64);
    const int side = 40, from = 64 - side;  // 0.62 of 64, rounded
    Rgba got = pixel(p, from + static_cast<int>(c.u * side), from + static_cast<int>(c.v * side));
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], c.colour[k], 14) << k;
    EXPECT_EQ(pixel(p, 10, 10), pixel(plain, 10, 10));
    EXPECT_EQ(pixel(p, 50, 5), pixel(plain, 50, 5));
    g_object_unref(p);
  }
  g_object_unref(plain);
}

}  // namespace
}  // namespace pemra::test
