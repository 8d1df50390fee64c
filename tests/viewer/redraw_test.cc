#include "viewer/redraw.h"

#include <gtest/gtest.h>

#include <cmath>

#include "viewer/camera.h"

TEST(Redraw, InsetOfTheDrawingArea) {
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

TEST(Redraw, ViewpointIsTheInverseOfTheViewAppliedToTheOrigin) {
  // The default view of a sphere: the eye lies on its +z axis.
  double xf[16];
  default_view_xf(point(1, 2, 3), 2.0f, 0.7f, xf);
  const point eye = viewpoint_of(xf, point());
  EXPECT_NEAR(eye.x, 1, 1e-5);
  EXPECT_NEAR(eye.y, 2, 1e-5);
  EXPECT_NEAR(eye.z, 3 + 3.5 * 2 / 0.7, 1e-4);

  // A rotation by 90 degrees about x, then a translation by (0, 0, -5): the
  // eye (0, 0, 0) of the rotated frame is at R^T (0, 0, 5) = (0, 5, 0).
  const double rot[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, -5, 1};
  const point e2 = viewpoint_of(rot, point());
  EXPECT_NEAR(e2.x, 0, 1e-6);
  EXPECT_NEAR(e2.y, 5, 1e-6);
  EXPECT_NEAR(e2.z, 0, 1e-6);

  // A singular view keeps the last viewpoint.
  const double flat[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const point kept = viewpoint_of(flat, point(7, 8, 9));
  EXPECT_EQ(kept, point(7, 8, 9));
}
