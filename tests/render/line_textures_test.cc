/*
 * Checks line_texture_level at three large sizes and two half widths, where a centred band in the
 * upper half is dark, and at sizes 2 and 1, which are all white.
 */
#include "render/line_textures.h"

#include <gtest/gtest.h>

using namespace polyx;
using namespace orvex;

TEST(LineTexture, BandInTheUpperHalfWithADarkGreyFirstRow) {
  for (int half_width : {2, 4}) {
    for (int b : {1024, 64, 16}) {
      SCOPED_TRACE(b);
      const std::vector<uint8_t> t = line_texture_level(b, half_width);
      ASSERT_EQ(t.size(), size_t(b) * b);
      auto at = [&](int x, int y) { return int(t[size_t(y) * b + x]); };
      // For b = 16 and half_width = 2 the band covers columns 6 to 9, so 4 * 8 = 32 texels are
      // dark.
      const int left = b / 2 - half_width, right = b / 2 + half_width - 1;
      EXPECT_EQ(at(left, b / 2), 64);
      EXPECT_EQ(at(right, b / 2), 64);
      EXPECT_EQ(at(b / 2, b - 1), 0);
      EXPECT_EQ(at(left - 1, b / 2 + 1), 255);  // just outside the band
      EXPECT_EQ(at(right + 1, b / 2 + 1), 255);
      EXPECT_EQ(at(b / 2, b / 2 - 1), 255);  // the lower half is white
      int dark = 0;
      for (uint8_t v : t) dark += v < 255;
      EXPECT_EQ(dark, 2 * half_width * (b / 2));
    }
  }
  // The two smallest levels (and 3 and below) are all white.
  for (int b : {2, 1})
    for (uint8_t v : line_texture_level(b, 4)) EXPECT_EQ(v, 255);
}
