#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "mesh/Polyx.h"
#include "tests/support/shapes.h"
#include "tests/support/thread_count.h"

using namespace polyx;

namespace {

TEST(CurvDerivs, SphereHasConstantCurvature) {
  // r = 2, 40 rings x 80 segments: every component below 1e-3 (k = 0.5).
  Polyx m = shapes::sphere(2.0f, 40, 80);
  m.ensure_curv_derivs();
  ASSERT_EQ(m.curv_deriv.size(), m.vertices.size());
  for (size_t i = 0; i < m.vertices.size(); i++) {
    for (int k = 0; k < 4; k++) ASSERT_NEAR(m.curv_deriv[i][k], 0.0f, 1e-3f) << i << " " << k;
  }
}

TEST(CurvDerivs, TorusParallelCurvatureChangesAlongTheMeridian) {
  // R = 1, r = 0.3, 200 x 100. k1 = 1/r is constant and k2 = cos v / (R +
  // r cos v) does not change along the parallels, so only C2 = d k2 / d dir1
  // is non-zero: -R sin v / (r (R + r cos v)^2), up to 4 in size, here
  // within 0.03, the sign following the way dir1 points along the meridian.
  const float R = 1, r = 0.3f;
  Polyx m = shapes::torus(R, r, 200, 100);
  m.ensure_curv_derivs();
  for (size_t i = 0; i < m.vertices.size(); i++) {
    const point &p = m.vertices[i];
    const float u = std::atan2(p.y, p.x);
    const float v = std::atan2(p.z, std::hypot(p.x, p.y) - R);
    const vec meridian(-std::sin(v) * std::cos(u), -std::sin(v) * std::sin(u), std::cos(v));
    const float along = dot(m.dir1[i], meridian) > 0 ? 1.0f : -1.0f;
    const float w = R + r * std::cos(v);
    const std::array<float, 4> &c = m.curv_deriv[i];
    ASSERT_NEAR(along * c[2], -R * std::sin(v) / (r * w * w), 0.03f) << i;
    ASSERT_NEAR(c[0], 0.0f, 0.03f) << i;
    ASSERT_NEAR(c[1], 0.0f, 0.03f) << i;
    ASSERT_NEAR(c[3], 0.0f, 0.03f) << i;
  }
}

TEST(CurvDerivs, ComputesOnceAndCurvaturesFirst) {
  Polyx m = shapes::torus(1.0f, 0.3f, 8, 6);
  m.ensure_normals();
  m.ensure_point_areas();
  testing::internal::CaptureStderr();
  m.ensure_curv_derivs();
  m.ensure_curv_derivs();
  // Emptying the curvatures does not make the derivatives absent.
  m.k1.clear();
  m.ensure_curv_derivs();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Computing curvatures... Done.\nComputing dcurv... Done.\n");
  EXPECT_TRUE(m.k1.empty());
}

TEST(CurvDerivs, IndependentOfTheThreadCount) {
  // As for the curvatures: a torus without umbilics, 40k faces in parallel.
  // Derivatives are differences over edges of 0.01, so rounding of 1e-6
  // in the curvatures grows to about 1e-4 here.
  const Polyx base = shapes::torus(1.0f, 0.3f, 200, 100);
  Polyx serial = base;
  thread_count::with(thread_count::kSerial, [&] { serial.ensure_curv_derivs(); });
  for (int threads : thread_count::kParallel) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    Polyx parallel = base;
    thread_count::with(threads, [&] { parallel.ensure_curv_derivs(); });
    for (size_t i = 0; i < serial.vertices.size(); i++) {
      for (int k = 0; k < 4; k++) {
        ASSERT_NEAR(serial.curv_deriv[i][k], parallel.curv_deriv[i][k], 1e-3f) << i << " " << k;
      }
    }
  }
}

}  // namespace
