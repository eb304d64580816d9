// The system's own text renderer (Pango on Linux, GDI on Windows) on a table
// of long and short Chinese and Latin lines: single line, vertical centring,
// left or centred alignment, and the end ellipsis that keeps a long line
// inside its rectangle. Measured on the ink it leaves on an empty surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "panel/must_utf16.h"
#include "platform/platform.h"

namespace pemra::test {
namespace {

using platform::kTextCenter;
using platform::kTextEndEllipsis;
using platform::kTextSingleLine;
using platform::kTextVCenter;

// The bounding box of every pixel the renderer painted.
struct Ink {
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;  // inclusive
  bool any() const { return right >= 0; }
  int midX2() const { return left + right; }
  int midY2() const { return top + bottom; }
};

Ink inkIn(platform::Surface& s, int fromX = 0) {
  Ink ink;
  auto bits = s.bits();
  for (int y = 0; y < s.height(); ++y)
    for (int x = fromX; x < s.width(); ++x) {
      const std::uint8_t* p = &bits[(static_cast<std::size_t>(y) * s.width() + x) * 4];
      if (p[0] + p[1] + p[2] < 60) continue;  // untouched black, or the faintest smoothing
      ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
    }
  return ink;
}

struct Line {
  std::string text;
  unsigned flags;
  bool long_;  // wider than the rectangle
};

constexpr unsigned kLeftLine = kTextSingleLine | kTextVCenter | kTextEndEllipsis;
constexpr unsigned kCentredLine = kTextSingleLine | kTextVCenter | kTextCenter;

const Line kLines[] = {
    {"关于开展二〇二六年度校园网络设备巡检与信息系统安全等级保护测评工作的通知", kLeftLine, true},
    {"Annual review of departmental research equipment procurement and reimbursement", kLeftLine,
     true},
    {"研究生 Graduate 奖学金评审 Scholarship review 材料提交 submission deadline", kLeftLine, true},
    {"请假审批", kLeftLine, false},
    {"Leave", kLeftLine, false},
    {"还有 3 条未列出", kCentredLine, false},
    {"Show all", kCentredLine, false},
    {"第一行\n第二行", kLeftLine, false},
};

class NativeText : public ::testing::Test {
 protected:
  // A 240x60 surface; the line's rectangle is x 20..220, y 10..50.
  static constexpr rect kBox{20, 10, 220, 50};

  std::unique_ptr<platform::Surface> draw(const std::string& text, unsigned flags, rect box,
                                          int width = 240) {
    auto s = os->windows->newSurface(width, 60);
    const platform::Font fonts[] = {{-14, 400}};
    auto painter = os->text->begin(*s, fonts);
    painter->drawText(0, mustUTF16(text), box, flags, {255, 255, 255});
    painter.reset();  // the session ends before its pixels are read
    return s;
  }

  std::unique_ptr<platform::Platform> os = platform::makeNativePlatform();
};

TEST_F(NativeText, LinesKeepToTheirRectangle) {
  for (const Line& line : kLines) {
    SCOPED_TRACE(line.text);
    auto s = draw(line.text, line.flags, kBox);
    Ink ink = inkIn(*s);
    ASSERT_TRUE(ink.any());
    // Inside the rectangle, the end ellipsis included.
    EXPECT_GE(ink.left, kBox.Left);
    EXPECT_LT(ink.right, kBox.Right);
    EXPECT_GE(ink.top, kBox.Top);
    EXPECT_LT(ink.bottom, kBox.Bottom);
    // One line, centred vertically (within the rounding of a glyph box).
    EXPECT_LE(ink.bottom - ink.top, 20);
    EXPECT_NEAR(ink.midY2() / 2.0, (kBox.Top + kBox.Bottom - 1) / 2.0, 4.0);
    if (line.flags & kTextCenter) {
      EXPECT_NEAR(ink.left - kBox.Left, kBox.Right - 1 - ink.right, 3);
    } else {
      EXPECT_LE(ink.left - kBox.Left, 3);
    }
    if (line.long_) {
      // Cut, not dropped: it fills the rectangle to near its right edge...
      EXPECT_GE(ink.right, kBox.Right - 24);
      // ...and the rightmost glyph is the ellipsis: low dots, not a letter.
      Ink dots = inkIn(*s, ink.right - 3);
      EXPECT_LE(dots.bottom - dots.top, 4)
          << "the last glyph is " << dots.bottom - dots.top + 1 << " px high";
    }
  }
}

TEST_F(NativeText, ALongLineWithoutTheEllipsisRunsOn) {
  // The same long lines in a rectangle as wide as the surface: what the
  // ellipsis cut away is really there.
  for (const Line& line : kLines) {
    if (!line.long_) continue;
    SCOPED_TRACE(line.text);
    auto s = draw(line.text, kTextSingleLine | kTextVCenter, {20, 10, 900, 50}, 900);
    EXPECT_GT(inkIn(*s).right, kBox.Right + 60);
  }
}

}  // namespace
}  // namespace pemra::test
