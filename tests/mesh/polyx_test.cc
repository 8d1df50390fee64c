#include "mesh/Polyx.h"

#include <gtest/gtest.h>

TEST(Polyx, FreshMeshIsEmpty) {
  Polyx m;
  EXPECT_EQ(m.grid_width, -1);
  EXPECT_EQ(m.grid_height, -1);
  EXPECT_EQ(m.flag_counter, 0u);
  EXPECT_TRUE(m.vertices.empty() && m.faces.empty() && m.strips.empty() && m.grid.empty());
  EXPECT_TRUE(m.colors.empty() && m.confidences.empty() && m.flags.empty() && m.normals.empty());
  EXPECT_TRUE(m.dir1.empty() && m.dir2.empty() && m.k1.empty() && m.k2.empty());
  EXPECT_TRUE(m.curv_deriv.empty() && m.corner_areas.empty() && m.point_areas.empty());
  EXPECT_TRUE(m.vertex_neighbors.empty() && m.vertex_faces.empty() && m.face_across_edge.empty());
  EXPECT_FALSE(m.bounding_box.valid);
  EXPECT_FALSE(m.bounding_sphere.valid);
  EXPECT_EQ(m.bounding_sphere.radius, 0.0f);
}

TEST(Polyx, LogProgressFollowsVerboseFlag) {
  testing::internal::CaptureStderr();
  int n = log_progress("Reading %s... ", "x");
  set_verbose(0);
  int quiet = log_progress("hidden");
  set_verbose(1);
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(n, 13);
  EXPECT_EQ(quiet, 0);
  EXPECT_EQ(out, "Reading x... ");
}

TEST(Vec, NormalizeFallsBackToXAxis) {
  vec zero(0, 0, 0), nan(NAN, 0, 0), v(0, 3, 4);
  normalize(zero);
  normalize(nan);
  EXPECT_EQ(zero, vec(1, 0, 0));
  EXPECT_EQ(nan, vec(1, 0, 0));
  EXPECT_FLOAT_EQ(normalize(v), 5.0f);
  EXPECT_FLOAT_EQ(v.y, 0.6f);
}
