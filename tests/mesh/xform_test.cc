#include "mesh/xform.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace polyx;

namespace {

// Rotation by `degrees` about z, then a shift by (tx, ty, tz).
Xform turn_and_shift(double degrees, double tx, double ty, double tz) {
  const double c = std::cos(degrees * M_PI / 180), s = std::sin(degrees * M_PI / 180);
  return Xform{{c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, tx, ty, tz, 1}};
}

TEST(Xform, ANewOneIsTheIdentity) {
  const Xform xf;
  for (int row = 0; row < 4; row++)
    for (int col = 0; col < 4; col++) EXPECT_EQ(xf[4 * col + row], row == col ? 1 : 0);
  EXPECT_EQ(xf, Xform::identity());
  EXPECT_EQ(xf.data(), &xf.m[0]);
}

TEST(Xform, ProductIsColumnMajorComposition) {
  const Xform a = turn_and_shift(90, 1, 2, 3), b = turn_and_shift(0, 10, 0, 0);
  // a . b shifts by (10, 0, 0) first, which the turn carries to (0, 10, 0).
  const Xform ab = a * b, ba = b * a;
  EXPECT_NEAR(ab[12], 1, 1e-12);
  EXPECT_NEAR(ab[13], 12, 1e-12);
  EXPECT_NEAR(ba[12], 11, 1e-12);
  EXPECT_NEAR(ba[13], 2, 1e-12);
  EXPECT_NE(ab, ba);
  // The identity changes no bit of either side.
  EXPECT_EQ(a * Xform::identity(), a);
  EXPECT_EQ(Xform::identity() * a, a);
}

TEST(Xform, InverseUndoesTheTransformOrIsNone) {
  const Xform a = turn_and_shift(30, -4, 0.5, 7);
  const std::optional<Xform> inv = a.inverse();
  ASSERT_TRUE(inv);
  const Xform back = a * *inv;
  for (int i = 0; i < 16; i++) EXPECT_NEAR(back[i], Xform::identity()[i], 1e-12) << i;
  Xform flat;
  flat[10] = 0;
  EXPECT_FALSE(flat.inverse());
}

}  // namespace
