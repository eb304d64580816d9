// The panel's text faces: one per family and size for every drawing thread,
// and bold drawn from the regular face rather than a second font file.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/linux/pango_text.h"

namespace pemra::test {
namespace {

TEST(LinuxText, EveryThreadDrawsWithTheSameFace) {
  const platform::Font fonts[] = {{-16, 400}, {-14, 400}, {-11, 700}};
  for (const auto& font : fonts) {
    const void* here = linux_backend::faceFor(font);
    ASSERT_NE(here, nullptr);
    std::vector<const void*> seen(3);
    std::vector<std::thread> threads;
    for (auto& s : seen) threads.emplace_back([&s, font] { s = linux_backend::faceFor(font); });
    for (auto& t : threads) t.join();
    for (const void* s : seen) EXPECT_EQ(s, here) << font.height << " " << font.weight;
  }
}

TEST(LinuxText, BoldComesFromTheRegularFace) {
  for (int height : {-16, -11}) {
    EXPECT_EQ(linux_backend::faceFor({height, 700}), linux_backend::faceFor({height, 400}))
        << height;
  }
}

}  // namespace
}  // namespace pemra::test
