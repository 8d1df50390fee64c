// Checks of recorded line points for the tests of lines/ and render/.
#pragma once

#include <gtest/gtest.h>

#include "lines/line_buffer.h"

using namespace polyx;
using namespace orvex;

namespace compare {

// The point's colour is `c` and its alpha within 1e-6 of `alpha`.
inline void expect_rgba(const LineVertex &v, const Color &c, float alpha) {
  EXPECT_FLOAT_EQ(v.rgba[0], c.r);
  EXPECT_FLOAT_EQ(v.rgba[1], c.g);
  EXPECT_FLOAT_EQ(v.rgba[2], c.b);
  EXPECT_NEAR(v.rgba[3], alpha, 1e-6f);
}

}  // namespace compare
