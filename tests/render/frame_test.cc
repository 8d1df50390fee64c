#include "render/frame.h"

#include <gtest/gtest.h>

using namespace polyx;
using namespace orvex;

TEST(Frame, InsetOfTheDrawingArea) {
  struct Case {
    int x, y, w, h;
    InsetRect want;
  };
  const Case cases[] = {
      // s = 66; the corner lies 72 pixels left of the right and below the top edge.
      {0, 0, 300, 200, {228, 128, 66}},
      {0, 0, 200, 300, {128, 228, 66}},
      {10, 40, 820, 700, {830 - 256, 740 - 256, 233}},  // s = 233, 233 * 11 / 10 = 256
      {0, 0, 2, 2, {2, 2, 0}},
  };
  for (const Case &c : cases) {
    const InsetRect r = inset_rect(c.x, c.y, c.w, c.h);
    EXPECT_EQ(r.x, c.want.x) << c.w << "x" << c.h;
    EXPECT_EQ(r.y, c.want.y) << c.w << "x" << c.h;
    EXPECT_EQ(r.size, c.want.size) << c.w << "x" << c.h;
  }
}
